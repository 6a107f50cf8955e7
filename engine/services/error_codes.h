// The engine's error codes and subcodes. Windows codes that the engine sets
// itself are listed with the engine's own; any other Windows code passes
// through unchanged.
#pragma once

#include <cstdint>

namespace vestrel {

// Codes (0 = none).
inline constexpr int32_t kErrNone = 0;
inline constexpr int32_t kErrLockingDisabled = 1;
inline constexpr int32_t kErrFileNotFound = 2;
inline constexpr int32_t kErrTruncateRefused = 5;
inline constexpr int32_t kErrPathOpenInProcess = 12;
inline constexpr int32_t kErrLockConflict = 33;
inline constexpr int32_t kErrTableSetup = 203;
inline constexpr int32_t kErrListIndex = 213;
inline constexpr int32_t kErrListFull = 214;  // no room left in an ObjectList
inline constexpr int32_t kErrShortRead = 221;
inline constexpr int32_t kErrMemoText = 230;
inline constexpr int32_t kErrNotATable = 1001;
inline constexpr int32_t kErrRecordRange = 1002;
inline constexpr int32_t kErrNoSuchField = 1003;
inline constexpr int32_t kErrFieldType = 1004;
inline constexpr int32_t kErrMemoBlock = 1005;
// Memo data holding a byte the memo file kind cannot store (0x1A in dBASE III).
inline constexpr int32_t kErrMemoTerminator = 1006;
// A file of a table's rollback journal name that is no journal of that table.
inline constexpr int32_t kErrJournalUnfit = 1007;
inline constexpr int32_t kErrNumberTooWide = 1011;
inline constexpr int32_t kErrIndexUnusable = 2112;

// Windows codes for requests that cannot be made at all: a bad argument (a
// negative count, a lock protocol without that region), a position before the
// start of a file, a transfer or record beyond the 2 GB that 32-bit offsets
// reach.
inline constexpr int32_t kErrInvalidParameter = 87;
inline constexpr int32_t kErrNegativeSeek = 131;
inline constexpr int32_t kErrFileTooLarge = 223;

// Subcodes: the operation that failed.
inline constexpr int32_t kSubRead = 1101;
inline constexpr int32_t kSubWrite = 1102;
inline constexpr int32_t kSubFileSize = 1105;
inline constexpr int32_t kSubOpen = 1107;
inline constexpr int32_t kSubCreate = 1108;
inline constexpr int32_t kSubTruncate = 1109;
inline constexpr int32_t kSubFlush = 1111;
inline constexpr int32_t kSubLock = 1112;
inline constexpr int32_t kSubUnlock = 1114;
inline constexpr int32_t kSubHeaderLock = 1201;
inline constexpr int32_t kSubOpenTable = 1204;
inline constexpr int32_t kSubJournal = 1205;  // a table's rollback journal
inline constexpr int32_t kSubGoToRecord = 1207;
inline constexpr int32_t kSubStoreDate = 1251;
inline constexpr int32_t kSubStoreNumber = 1261;
inline constexpr int32_t kSubFindField = 1298;
inline constexpr int32_t kSubFieldType = 1299;
inline constexpr int32_t kSubLockIndexes = 2222;
inline constexpr int32_t kSubOpenMemo = 6101;
inline constexpr int32_t kSubMemoWrite = 6102;
inline constexpr int32_t kSubMemoInsertLine = 6103;
inline constexpr int32_t kSubMemoGrow = 6104;
inline constexpr int32_t kSubMemoBlockHeader = 6199;
inline constexpr int32_t kSubListIndex = -1;  // fatal
inline constexpr int32_t kSubListFull = -2;   // fatal
inline constexpr int32_t kSubUnreadable = -7;

}  // namespace vestrel
