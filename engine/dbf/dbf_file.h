// DbfFile: one open table file. Owns the header image, the field table, the
// record buffer with its saved copy and change flags, and each memo field's
// memo file; reads records by number or navigation code, gives the value
// accessors their bytes and writes records under the lock protocol in force.
// Single-threaded; sharing is between programs through byte-range locks.
//
// The implementation is split by concern: dbf_file.cpp (open, read, fields),
// dbf_field_values.cpp (value accessors), dbf_record_writer.cpp (writes,
// locks, header upkeep, flush, close), dbf_memo_ops.cpp (memo fields).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/services/disk_file.h"

namespace vestrel {

class AppendUndo;
class MemoFile;

inline constexpr int32_t kKindDbfFile = 0x2111;
inline constexpr int32_t kMaxFields = 512;

// Navigation codes taken wherever a record number is.
inline constexpr int32_t NextRecord = -1;
inline constexpr int32_t PriorRecord = -2;
inline constexpr int32_t TopRecord = -3;
inline constexpr int32_t BottomRecord = -4;
inline constexpr int32_t SameRecord = -5;

// States of a table file.
inline constexpr uint8_t kDbfClosed = 1;   // descriptors known, handle closed
inline constexpr uint8_t kDbfOpen = 2;     // open, header on disk current
inline constexpr uint8_t kDbfWritten = 3;  // written since the last header write

// Events passed to Notify.
inline constexpr uint8_t kNotifyBlanked = 0;
inline constexpr uint8_t kNotifyFieldStored = 1;
inline constexpr uint8_t kNotifyOpened = 2;
inline constexpr uint8_t kNotifyBeforeRead = 4;
inline constexpr uint8_t kNotifyBeforeWrite = 5;
inline constexpr uint8_t kNotifyAfterRead = 6;
inline constexpr uint8_t kNotifyAfterWrite = 7;
inline constexpr uint8_t kNotifyFlushed = 8;

// The in-memory form of one field. Owns the field's memo file once a memo
// accessor has opened it.
struct FieldDescriptor {
  FieldDescriptor();
  ~FieldDescriptor();
  FieldDescriptor(FieldDescriptor&&) noexcept;
  FieldDescriptor& operator=(FieldDescriptor&&) noexcept;

  char name[11] = {};  // 0x00-padded; a name of 11 characters has no terminator
  char type = 0;
  int32_t offset = 0;  // in the record; computed at open from the widths
  uint8_t width = 0;
  uint8_t decimals = 0;
  uint16_t number = 0;  // 1 for the first field
  std::unique_ptr<MemoFile> memoFile;

  // The name as text, up to its first 0x00 (at most 11 characters).
  std::string Name() const;
};

// The name of a table file as the engine opens it: blanks and double quotes
// taken off the ends, the spelling kept, ".DBF" added when the name has no
// extension.
std::string TableFileName(const std::string& name);

// The field table from a header's field area (the bytes from offset 32 up to
// the header length, and the one after it): the one reading of field
// descriptors, for the open and for the table check. A descriptor whose first
// byte is the terminator 0x0D, or 0x00 (padding), ends the table; offsets
// come from the widths. False when the fields do not fit `recordLength`,
// there are none, or more than kMaxFields.
bool ParseFields(const std::vector<uint8_t>& area, int32_t recordLength,
                 std::vector<FieldDescriptor>* fields);

class DbfFile : public DiskFile {
 public:
  // Trims blanks and double quotes, upper-cases, adds ".DBF" when the name
  // has no extension, and reads the header and the field descriptors. On
  // success kindTag is 0x2111 and the state is closed; a failure is reported
  // once with subcode 1204 and kindTag stays 0x2000.
  DbfFile(const std::string& name, uint8_t openMode);
  // Destroys the memo files, closes the table (a pending header is written),
  // releases the buffers.
  ~DbfFile() override;

  // Overrides of DiskFile.
  bool Close() override;
  bool Flush() override;
  void SetLockProtocol(uint8_t protocol) override;
  void ReportProgress(int32_t done, int32_t total) override;

  // Virtual operations, in slot order after those of DiskFile.
  virtual bool AppendRecord();
  virtual bool AppendRaw();
  // Does nothing at this level; defined here so that a derived table's read
  // path can call it without a call at all.
  virtual void Notify(uint8_t /*event*/, int32_t /*argument*/) {}
  virtual bool GoToRecord(int32_t n);
  virtual bool LockAppend();
  virtual bool LockTable();
  virtual bool LockWholeFile();
  virtual bool ReleaseLock();
  virtual bool LockRecord();
  virtual bool Activate();
  virtual bool WriteRecord(int32_t n);
  virtual bool WriteCurrentRecord();
  virtual bool IndexLockRange();
  virtual FieldDescriptor* FindField(std::string_view name);
  virtual void BlankRecord();
  virtual int32_t GetDateByName(std::string_view name);
  virtual int32_t GetDate(int32_t n);
  virtual bool PutDateByName(std::string_view name, int32_t dayNumber);
  virtual bool PutDate(int32_t n, int32_t dayNumber);
  virtual bool DeleteRecord();
  virtual std::string GetFieldTextByName(std::string_view name);
  virtual std::string GetFieldText(int32_t n);
  virtual bool PutFieldTextByName(std::string_view name, std::string_view text);
  virtual bool PutFieldText(int32_t n, std::string_view text);
  virtual uint8_t FieldDecimals(int32_t n);
  virtual uint8_t FieldWidth(int32_t n);
  virtual int32_t FieldOffset(int32_t n);
  virtual std::string FieldName(int32_t n);
  virtual char FieldType(int32_t n);
  // Hook of the key-expression evaluator: -1 (no answer) here.
  virtual int32_t ResolveFormula(const char* who, const char* st, char* rsl, char& typ, bool& chg);
  virtual bool GetLogicalByName(std::string_view name);
  virtual bool GetLogical(int32_t n);
  virtual bool PutLogicalByName(std::string_view name, bool value);
  virtual bool PutLogical(int32_t n, bool value);
  virtual bool LoadMemoByName(std::string_view name);
  virtual bool LoadMemo(int32_t n);
  virtual bool SaveMemoByName(std::string_view name);
  virtual bool SaveMemo(int32_t n);
  virtual long double GetNumberByName(std::string_view name);
  virtual long double GetNumber(int32_t n);
  virtual bool PutNumberByName(std::string_view name, long double value);
  virtual bool PutNumber(int32_t n, long double value);
  virtual std::string GetStringByName(std::string_view name);
  virtual std::string GetString(int32_t n);
  virtual bool PutStringByName(std::string_view name, std::string_view text);
  virtual bool PutString(int32_t n, std::string_view text);
  virtual bool RecallRecord();

  // Reads record n (or a navigation code) into the record buffer.
  bool ReadRecord(int32_t n);
  // Re-reads the header of a shared file that this program has not locked,
  // so that records appended by others become visible.
  bool RefreshHeader();
  // The whole records in a file of `size` bytes whose header is `header`:
  // the one rule for the record count. Records past the length of a rollback
  // journal beside the table (a batch of appends not committed) do not count.
  // The journal is looked for at every open (`atOpen`) and otherwise only
  // while the header counts other than the file holds: a batch writes the
  // header once, at its end, so while it is at work, or after it was cut off
  // part way, the two differ. `*journalled` says whether one was found.
  int32_t RecordsIn(int32_t size, const uint8_t* header, bool atOpen,
                    bool* journalled = nullptr) const;
  bool IsDeleted() const;
  // The field's number, 0 when no field has that name (no report).
  int32_t FieldNumber(std::string_view name);
  // Field n, or nullptr outside 1..fieldCount; makes it the current field.
  FieldDescriptor* Field(int32_t n);
  // GetNumber without the invalid-number report: false (and 0) when field n
  // does not exist or its text is not a number, such as a field of "*".
  bool TryGetNumber(int32_t n, long double* value);

  // Writes the header when the state is written; with `deferIfLocked` not
  // while the table lock is held.
  bool WriteHeader(bool deferIfLocked);
  // Locks (true) or unlocks bytes 0-31; answers the OS code, 0 or 1 success.
  int32_t LockHeader(bool lock);

  // Memo fields.
  MemoFile* MemoOf(int32_t n);
  int32_t MemoLineCount(int32_t n);
  std::string GetMemoLine(int32_t n, int32_t line);
  int32_t MemoDataSize(int32_t n);
  bool ReadMemoData(int32_t n, void* buffer, int32_t* size);
  int32_t WriteMemoData(int32_t n, const void* buffer, int32_t size);

  // Memo writes wait for the record. SaveMemo and WriteMemoData put a memo
  // in blocks of its own and its number in the record buffer; the old memo
  // stays whole, since the file's record still points at it. A successful
  // write of the record settles them (SettlePendingMemos: each WriteRecord
  // and AppendRecord calls it); a record that will not be written drops them
  // (DiscardPendingMemos, also at Close). Only the dBASE IV kind has a free
  // list to give blocks back to; elsewhere unused blocks stay until a pack.
  // REQUIRES: the next record written from this table's record buffer is
  // the one the pending memos were written for (a dataset's edit or insert).
  struct PendingMemo {
    int32_t field;     // field number
    int32_t oldBlock;  // the memo the record pointed at before, 0 for none
    int32_t newBlock;  // the memo written since, 0 for an emptied memo
  };
  // After the record in the buffer was written: the memo it now points at
  // stays, the other one of each pending field goes back.
  void SettlePendingMemos();
  // The record will not be written: every memo written for it goes back and
  // the old memos stay. The record buffer still names the dropped blocks;
  // read the record again before using it.
  void DiscardPendingMemos();

  uint8_t headerImage[32] = {};
  uint8_t state = 0;
  int32_t recordCount = 0;
  int32_t headerLength = 0;
  int32_t recordLength = 0;
  int32_t fieldCount = 0;
  std::vector<FieldDescriptor> fields;  // fields[0] is field 1
  int32_t currentRecord = 0;
  std::vector<uint8_t> recordBuffer;  // recordLength + 1 bytes, the last 0x1A
  std::vector<uint8_t> SavedRecord;
  std::vector<uint8_t> ChangeFlags;  // fieldCount + 1; [0] is the record itself
  bool EndFlag = false;
  bool BeginFlag = true;
  uint8_t versionByte = 0;
  bool fileLocked = false;
  bool indexFlag = false;
  bool memoFlag = false;
  bool containerFlag = false;
  uint16_t lockCount = 0;
  bool ShowDeleted = true;
  int32_t UserID = 0;
  int32_t headerLockDepth = 0;
  bool hasMemo = false;
  bool productionIndex = false;
  FieldDescriptor* currentField = nullptr;
  // The file size that the last RefreshHeader read (-1 when it read none): an
  // append under the header lock knows from it where the file ends.
  int32_t refreshedFileSize = -1;
  // Whether the last RefreshHeader found a rollback journal of the table.
  bool refreshedJournal = false;
  // While the table lock is held: the file size as this object's own appends
  // have left it, so that an append under the lock need not ask the file
  // (-1 when not known; any release of a lock forgets it, since a batch
  // taken back under an outer lock cuts the file back).
  int32_t lockedFileSize = -1;

 protected:
  // Typed lookup by name: the field of that name when its type is `type` or
  // one accepted for it; otherwise reports (1003, 1298) or (1004, 1299).
  FieldDescriptor* FindTypedField(std::string_view name, char type);
  // Opens the memo file of field n on first use.
  MemoFile* OpenMemoFile(FieldDescriptor& field);
  // The common step of the protocol locks.
  bool LockRange(uint32_t offset, uint32_t length);
  // True, with (1002, 1207) reported, when there is no current record.
  bool RefuseWithoutCurrentRecord();
  // The file size an append starts from (-1: AppendUndo asks the file), and
  // the one it leaves when it succeeded, kept while the table lock is held.
  int32_t KnownFileSize();
  void KeepFileSize(const AppendUndo& undo, int32_t end);

 private:
  // Records that field n now holds the memo at `written` (0: none), after a
  // write that started from `inField`, the block the record buffer held.
  // A run written earlier for the record and left behind goes back.
  void NotePendingMemo(int32_t n, int32_t inField, int32_t written);
  // Gives the blocks of the memo at `block` of field n back, quietly.
  void ReleaseMemoBlocks(int32_t n, int32_t block);
  // Before an append that does not hold the table lock, when the refresh
  // found a rollback journal: a batch of appends that never committed is
  // taken back first (and the header refreshed), since a record appended now
  // would go where the batch's first record went and be taken back with it.
  // False (reported) when the table cannot be put back.
  // REQUIRES: the header lock is held; `appendLockHeld` says whether the
  // append lock is too.
  bool SettleJournal(bool appendLockHeld);

  std::vector<PendingMemo> pendingMemos_;
};

}  // namespace vestrel
