// DbfTable: the table handler a dataset works on. A DbfFile with navigation
// that passes over hidden records (deleted ones while ShowDeleted is off, and
// those the owner's acceptance hook rejects), a read-ahead buffer for
// sequential reading that writes keep equal to the file, the list of open
// index files (up to 63 slots) with their locking around writes, and the
// sequential search FindRecord. DatasetTable is the object the dataset makes:
// it sends the three hooks (error report, record acceptance, key formula) to
// its owner. Single-threaded (the user-interface thread). The dataset owns
// its DatasetTable; the table owns its index objects and read-ahead buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_error.h"

namespace vestrel {

inline constexpr int32_t kKindDbfTable = 0x2101;
inline constexpr int32_t kIndexSlotCount = 63;
// The engine's read-ahead maximum and the free-memory figure it sizes from.
// 64 KiB: a block read of that size costs the kernel little more than one of
// 32 KiB, so a scan makes half the calls.
inline constexpr int32_t kReadAheadMaximum = 65536;
inline constexpr int32_t kReadAheadFreeMemory = 1048576;
// The extension a named index file without one is given.
inline constexpr char kDefaultIndexExtension[] = ".NDX";

// FindRecord option bits (SearchOptions).
inline constexpr uint16_t kSearchIgnoreCase = 1;
inline constexpr uint16_t kSearchWholeField = 2;
inline constexpr uint16_t kSearchWildcards = 4;
inline constexpr uint16_t kSearchIndexOrder = 16;
inline constexpr uint16_t kSearchFromStart = 32;

// One open index file as the table handler uses it. This engine reads no
// index format, so nothing but a test (through DbfTable::indexFactory) puts
// one in a slot; the slot list and its locking follow the rules for an open
// index all the same.
class DbfIndexFile {
 public:
  virtual ~DbfIndexFile() = default;
  // The index's file object: locked, unlocked and flushed by the table.
  virtual DiskFile& File() = 0;
  // True when the file was opened; false with `unusable` when it exists but
  // cannot be read as an index.
  virtual bool IsOpen() const = 0;
  virtual bool IsUnusable() const = 0;
  virtual void SetLockProtocol(uint8_t protocol) = 0;
  // Whether one of its tags has this name (upper case).
  virtual bool HasTag(const std::string& name) const = 0;
  // Updates the keys for record `n` after it was written (appended or not).
  virtual void UpdateKeys(int32_t n, bool appended) = 0;
};

class DbfTable;
// Makes the index object for (table, open mode, full upper-cased name).
using IndexFileFactory =
    std::function<std::unique_ptr<DbfIndexFile>(DbfTable&, uint8_t, const std::string&)>;

class DbfTable : public DbfFile {
 public:
  // Opens as DbfFile does (the name trimmed, ".DBF" added when it has none,
  // header and descriptors read, closed again); only when that succeeded the
  // fields below take their initial values and kindTag becomes 0x2101.
  DbfTable(const std::string& name, uint8_t openMode);
  // Close, then the DbfFile destruction.
  ~DbfTable() override;

  // Overrides of DiskFile and DbfFile.
  // When activated: disposes of the index objects and the read-ahead buffer,
  // then closes the file (a pending header is written). A table never
  // activated is left as it is (false).
  bool Close() override;
  // Serves record reads past the header from the read-ahead buffer while it
  // is on; header reads always go to the file.
  bool Read(int32_t offset, void* buffer, int32_t count) override;
  // Writes to the file, then copies the written bytes into the read-ahead
  // buffer when it holds that place, so it never serves a stale record.
  bool Write(int32_t offset, const void* buffer, int32_t count) override;
  void SetLockProtocol(uint8_t protocol) override;
  // LockIndexFiles around the DbfFile append; false without writing when the
  // index files cannot be locked.
  bool AppendRecord() override;
  // The same around the DbfFile write over record n.
  bool WriteRecord(int32_t n) override;
  // The DbfFile handling, then: after a write every open index updates its
  // keys and EndFlag := (n is 0 or the last record), BeginFlag := (n is 1);
  // after a flush of an activated table every index file is flushed.
  // Final: the reads of the read-ahead path call it without a table lookup.
  void Notify(uint8_t event, int32_t argument) final;
  // `request` is a record number (read directly, whatever its deletion mark
  // or the acceptance hook say) or a navigation code (a relative move that
  // ends on the first visible record in its direction). True when a record
  // was read; EndFlag / BeginFlag tell why not. A request of 0 or above the
  // record count leaves a blank record buffer.
  bool GoToRecord(int32_t request) override;
  // True when slot 1 holds an open index (never in this system).
  bool IndexLockRange() override;

  // Hooks for the owner.
  // Asked after each record a relative move reads and would show; true here.
  virtual bool AcceptRecord();
  // Asked by FindRecord: (-1, 21, count) at the start, (21, examined, 0)
  // after each record, (0, examined, 0) at the end. Does nothing here.
  virtual void ReportProgress(int32_t a, int32_t b, int32_t c);
  using DbfFile::ReportProgress;

  // Back on record `n` (a direct read) while an exception unwinds a move that
  // left it: reports are suppressed and nothing is raised. Nothing for n < 1.
  void ReturnTo(int32_t n) noexcept;

  // Moves n records (negative: backwards); n = 0 reads the current record
  // again. With ShowDeleted on this is a direct read of current + n, bounded
  // by 1 and the record count (a bounded move sets EndFlag or BeginFlag).
  void SkipRecords(int32_t n);

  // Read-ahead on or off. On sizes the buffer to kReadAheadMaximum rounded
  // down to whole records (at least one record); off frees it.
  void SetReadAhead(bool on);

  // Index list. 0 when the index opened and took a slot, 1 when an index of
  // that full name is already open, otherwise the reported code: 2 (missing)
  // or 2112 (present but not usable), subcode -7; 214 when every slot is in
  // use (the object is then neither registered nor disposed of by the list:
  // it is dropped).
  int32_t OpenIndexFile(const std::string& name);
  // Disposes of every index object; no master index, empty MasterTagName.
  void CloseIndexFiles();
  // Slot of the index holding the tag, 0 for an empty name (no master
  // wanted), -1 when not found. No index kind of this engine orders records,
  // so a master index is never set; an empty or unknown name switches
  // read-ahead on, and an empty one goes to the top unless `keepPosition`.
  int32_t SelectMasterTag(const std::string& name, bool keepPosition);
  // Locks the file of every open index; when one fails the ones before it
  // are unlocked, lastError is 33 and (33, 2222, index file name) is
  // reported; false. True with no index open.
  bool LockIndexFiles();
  bool UnlockIndexFiles();
  // Without a master index: false; goes to the bottom with EndFlag set
  // (and false at once for a table without records).
  bool SeekKey(const std::string& key);
  // Record number of the key in the named tag, -1 when there is no such tag.
  int32_t LookUpKey(const std::string& tagName, const std::string& key);

  // Sequential search over field contents with the SearchOptions bits.
  // `fieldNumber` in: 0 every field, else that field; out: the field that
  // matched. `lastRecord`: 0 to the end, else stop after it. `recordNumber`
  // in: 0 from the first record, else after it; out: the record found.
  // Answers 0 (no match) or the 1-based match position (1 for numeric, date
  // and logical fields); on a match the table is on the record found, else
  // back on the record it was on, also when a report or the acceptance hook
  // raises part-way. With wildcards a logical field compares the first
  // letter left of the text, and a lone star matches any.
  uint16_t FindRecord(const std::string& text, int32_t* fieldNumber, int32_t lastRecord,
                      int32_t* recordNumber);

  // The index file in slot 1..63, or nullptr.
  DbfIndexFile* IndexSlot(int32_t slot) const;

  DbfIndexFile* MasterIndex = nullptr;  // never set: no index kind orders records
  std::string MasterTagName;
  std::array<std::unique_ptr<DbfIndexFile>, kIndexSlotCount> IndexSlots;
  int32_t ReadAheadStart = -1;
  int32_t ReadAheadEnd = 0;
  std::vector<uint8_t> ReadAheadBuffer;
  int32_t ReadAheadSize = 0;
  bool ReadAheadOn = false;
  bool KeyFound = false;
  bool Positioned = false;
  uint16_t SearchOptions = 0;
  // Whether a shorter sought key must match the whole key (SeekKey).
  bool ExactKeyMatch = false;
  // Set by the owner when its acceptance hook accepts every record (no
  // filter is in force): moves then do not ask it. False asks the hook
  // about every record a relative move reads and would show.
  bool AcceptsEveryRecord = false;
  // Makes index objects for OpenIndexFile; empty: no index format is read.
  IndexFileFactory indexFactory;
  // The table's own record buffer while a RecordBufferScope lends the
  // dataset's bytes (kept allocated between scopes), and the scope depth.
  std::vector<uint8_t> lentBuffer;
  int32_t lendDepth = 0;

 private:
  // Whether the record in the record buffer is shown by a relative move.
  bool Visible();
  // Sets ReadAheadStart and ReadAheadEnd (start -1: the buffer holds
  // nothing) and the record range they give.
  void SetReadAheadWindow(int32_t start, int32_t end);
  // The read-ahead buffer's bytes of the record after the current one, or
  // nullptr when the buffer does not hold them (or the record buffers are
  // not of the record's size).
  const uint8_t* NextInReadAhead() const;
  // The DbfFile read of the next record from `source` (NextInReadAhead) but
  // for the change flags and the memo texts.
  void TakeNextRecord(const uint8_t* source);
  // The DbfFile read of the next record when the read-ahead buffer holds it:
  // the same steps without the file layer. False (nothing done) otherwise.
  bool ReadNextAhead();
  // The parts of GoToRecord kept out of line, so that its common path (the
  // next record from the read-ahead buffer) carries none of their work.
  // NextAhead: the rest of GoToRecord(NextRecord) after a hidden record or
  // where the common path does not serve it; records the read-ahead buffer
  // holds are read from it, and the general move goes on from the record it
  // reached when it holds no more.
  [[gnu::noinline]] bool NextAhead();
  // GoToRecord without the read-ahead shortcut.
  [[gnu::noinline]] bool Move(int32_t request);
  // The end of a move on a visible record: Positioned, and the index files
  // unlocked under ClipLock. True.
  [[gnu::noinline]] bool EndMove();
  // Field text match of FindRecord.
  uint16_t MatchText(std::string field, const std::string& sought, bool anywhere, bool toEndFree,
                     bool anyChar, bool wholeField, bool ignoreCase) const;
  // Match value of field n of the record in the buffer.
  uint16_t MatchField(int32_t n, bool singleField, const std::string& sought, bool anywhere,
                      bool toEndFree, bool anyChar, bool wholeField, bool ignoreCase);

  // Positions in `fields` of the fields whose type can open a memo file: a
  // record read drops their texts and passes over the others.
  std::vector<uint16_t> memoFieldIndexes_;
  bool hasMemoFields_ = false;
  // What the read-ahead buffer holds, in record numbers: it serves the
  // record after current record c when aheadFirst_ <= c < aheadLimit_ (and
  // c < recordCount), at buffer offset c * recordLength + aheadDelta_. Set
  // with ReadAheadStart and ReadAheadEnd by SetReadAheadWindow.
  int32_t aheadFirst_ = 0;
  int32_t aheadLimit_ = 0;
  int64_t aheadDelta_ = 0;
};

// What a DatasetTable sends to the dataset that owns it. TVestrelDataSet
// implements it; the calls may raise the dataset's database error.
class DatasetTableOwner {
 public:
  // Every engine failure of the table and its memo files (Part of the
  // dataset's error handling: OnVestrelError, then the database error).
  virtual void TableReportError(int32_t code, int32_t subcode, const char* text) = 0;
  // The dataset's record filter for the record in the table's buffer.
  virtual bool TableAcceptRecord() = 0;
  // The dataset's OnFormula: 0 when the event answered, else -1.
  virtual int32_t TableResolveFormula(const char* who, const char* st, char* rsl, char& typ,
                                      bool& chg) = 0;

 protected:
  ~DatasetTableOwner() = default;
};

namespace detail {
// Sends the reports of the DbfFile open (made before the DatasetTable part
// exists) to the owner; a base of DatasetTable constructed before DbfTable.
class OwnerOpenReports {
 protected:
  explicit OwnerOpenReports(DatasetTableOwner* owner);
  ~OwnerOpenReports();
  void EndOpenReports();

 private:
  EngineErrorProc savedHandler_ = nullptr;
  DatasetTableOwner* savedOwner_ = nullptr;
  bool active_ = false;
};
}  // namespace detail

class DatasetTable : private detail::OwnerOpenReports, public DbfTable {
 public:
  // The table file `name` with the open mode byte unchanged (0x42, 0x40,
  // 0x12, 0x10 from the dataset). kindTag reads 0x2101 when the table can be
  // used; open failures go to `owner` like every later report.
  // REQUIRES: owner outlives the table.
  DatasetTable(const std::string& name, uint8_t openMode, DatasetTableOwner* owner);
  ~DatasetTable() override;

  void ReportError(int32_t code, int32_t subcode, const char* text) override;
  bool AcceptRecord() override;
  int32_t ResolveFormula(const char* who, const char* st, char* rsl, char& typ, bool& chg) override;

  DatasetTableOwner* Owner;
};

// Puts a dataset's record bytes into the table's record buffer for a scope
// and takes them back out at its end: the table reads into, writes from and
// edits the dataset's buffer (its first recordLength bytes) meanwhile. The
// table's own bytes are kept aside and put back afterwards.
class RecordBufferScope {
 public:
  RecordBufferScope(DbfTable& table, uint8_t* buffer);
  ~RecordBufferScope();
  RecordBufferScope(const RecordBufferScope&) = delete;
  RecordBufferScope& operator=(const RecordBufferScope&) = delete;

 private:
  DbfTable& table_;
  uint8_t* buffer_;
  std::vector<uint8_t> nested_;  // the buffer lent before, for a nested scope
};

}  // namespace vestrel
