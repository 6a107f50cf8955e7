// The byte layout of a table file: header offsets, the version bytes the
// engine accepts, the sizes of the fixed parts. Numbers are little-endian.
#pragma once

#include <cstdint>

namespace vestrel {

inline constexpr uint32_t kDbfHeaderSize = 32;
inline constexpr uint32_t kDbfDescriptorSize = 32;
inline constexpr uint8_t kDbfHeaderTerminator = 0x0D;
inline constexpr uint8_t kDbfEndOfFile = 0x1A;
inline constexpr uint32_t kVfpBacklinkSize = 263;

// Header offsets.
inline constexpr uint32_t kHdrVersion = 0;
inline constexpr uint32_t kHdrYear = 1;
inline constexpr uint32_t kHdrMonth = 2;
inline constexpr uint32_t kHdrDay = 3;
inline constexpr uint32_t kHdrRecordCount = 4;
inline constexpr uint32_t kHdrHeaderLength = 8;
inline constexpr uint32_t kHdrRecordLength = 10;
inline constexpr uint32_t kHdrChangeStamp = 16;
inline constexpr uint32_t kHdrUserId = 20;
inline constexpr uint32_t kHdrFlags = 28;
inline constexpr uint32_t kHdrLanguageDriver = 29;  // the code page of the text

// Version bytes.
inline constexpr uint8_t kVersionPlain = 0x03;
inline constexpr uint8_t kVersionVisualFoxPro = 0x30;
inline constexpr uint8_t kVersionDBase3Memo = 0x83;
inline constexpr uint8_t kVersionDBase4Memo = 0x8B;
inline constexpr uint8_t kVersionFoxPro2Memo = 0xF5;

// Whether a table file with this version byte is opened at all.
bool IsAcceptedVersion(uint8_t version);

// Whether a table of this version byte and header flags (byte 28) has a memo
// file: the dBASE III, dBASE IV and FoxPro 2 memo versions, and Visual
// FoxPro with flag bit 1.
bool HasMemoFile(uint8_t version, uint8_t flags);

// The header length of a table of `fieldCount` fields: everything before the
// first record.
uint32_t HeaderLength(uint32_t fieldCount, uint8_t version);

}  // namespace vestrel
