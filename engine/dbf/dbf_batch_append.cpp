// A batch of appends under one table lock and a rollback journal, taken
// back whole when it is cancelled, fails or is cut off. Each record goes
// through AppendRecord, which under the table lock writes no header and puts
// back its own bytes when it fails; the journal (dbf_journal.h) keeps what
// the batch changes in the file and puts it back for every record, and the
// table object's state is kept and put back beside it.
#include "engine/dbf/dbf_batch_append.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_journal.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/services/error_codes.h"
#include "engine/services/scope_exit.h"

namespace vestrel {
namespace {

// Holds the table lock from Take to Release; released quietly, with lastError
// kept, when the scope is left otherwise (a second report cannot be raised
// while one unwinds).
class TableLock {
 public:
  explicit TableLock(DbfFile& file) : file_(file) {}
  ~TableLock() {
    if (!held_) return;
    const int32_t code = file_.lastError;
    ++file_.reportSuppress;
    file_.ReleaseLock();
    --file_.reportSuppress;
    file_.lastError = code;
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool Take() { return held_ = file_.LockTable(); }
  bool Release() {
    held_ = false;
    return file_.ReleaseLock();
  }

 private:
  DbfFile& file_;
  bool held_ = false;
};

// The table object's count, position, state, flags, header image and record
// buffers before the batch, put back unless kept. The file itself is put
// back through the journal (JournalGuard).
class ObjectUndo {
 public:
  explicit ObjectUndo(DbfFile& file)
      : file_(file),
        count_(file.recordCount),
        current_(file.currentRecord),
        state_(file.state),
        eof_(file.EndFlag),
        bof_(file.BeginFlag),
        record_(file.recordBuffer),
        saved_(file.SavedRecord) {
    std::memcpy(image_, file.headerImage, sizeof image_);
  }
  ~ObjectUndo() {
    if (!keep_) Undo();
  }
  ObjectUndo(const ObjectUndo&) = delete;
  ObjectUndo& operator=(const ObjectUndo&) = delete;

  void Keep() { keep_ = true; }
  void Undo() {
    if (keep_) return;
    keep_ = true;
    file_.recordCount = count_;
    file_.currentRecord = current_;
    file_.state = state_;
    file_.EndFlag = eof_;
    file_.BeginFlag = bof_;
    std::memcpy(file_.headerImage, image_, sizeof image_);
    file_.recordBuffer = record_;
    file_.SavedRecord = saved_;
  }

 private:
  DbfFile& file_;
  int32_t count_;
  int32_t current_;
  uint8_t state_;
  bool eof_;
  bool bof_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> saved_;
  uint8_t image_[kDbfHeaderSize];
  bool keep_ = false;
};

// The journal of the batch from when it is written: unless the batch
// commits, the table file is put back as the journal says, also when a
// report raises on the way out. A roll back that fails leaves the journal,
// so that the next open or batch puts the table back.
class JournalGuard {
 public:
  JournalGuard(DbfFile& file, const JournalImage& image) : file_(file), image_(image) {}
  ~JournalGuard() { RollBackNow(); }
  JournalGuard(const JournalGuard&) = delete;
  JournalGuard& operator=(const JournalGuard&) = delete;

  void Committed() { done_ = true; }
  void RollBackNow() {
    if (done_) return;
    done_ = true;
    RollBack(file_, image_);
  }

 private:
  DbfFile& file_;
  const JournalImage& image_;
  bool done_ = false;
};

// Reports `code` for the table's journal, as the table's reports go.
void ReportJournal(DbfFile& table, int32_t code) {
  table.lastError = code;
  if (table.reportSuppress == 0) table.ReportError(code, kSubJournal, JournalPath(table).c_str());
}

}  // namespace

BatchOutcome AppendBatch(DbfFile& table, const uint8_t* records, int32_t count,
                         const BatchProgress& progress, int32_t progressStep) {
  if (count <= 0) return BatchOutcome::kAppended;
  if (table.recordLength < 1 ||
      table.recordBuffer.size() != static_cast<size_t>(table.recordLength) + 1) {
    table.lastError = kErrInvalidParameter;
    table.ReportResult(table.lastError, kSubWrite);
    return BatchOutcome::kFailed;
  }
  if (table.IndexLockRange()) {
    table.lastError = kErrInvalidParameter;
    table.ReportResult(table.lastError, kSubWrite);
    return BatchOutcome::kFailed;
  }
  const size_t length = static_cast<size_t>(table.recordLength - 1);

  // No flush between the writes: a flush writes the header, which would
  // count the records appended so far. Once the header is written there is
  // nothing left for a flush to do.
  const uint8_t policy = table.flushPolicy;
  table.flushPolicy = 0;
  ScopeExit restorePolicy([&table, policy] { table.flushPolicy = policy; });

  TableLock lock(table);
  if (!lock.Take()) return BatchOutcome::kFailed;
  // Under the table lock no other batch is at work: a journal beside the
  // table now is one whose writer was cut off. Its records go first.
  bool rolledBack = false;
  if (const int32_t code = RecoverJournal(table, true, &rolledBack)) {
    ReportJournal(table, code);
    return BatchOutcome::kFailed;
  }
  if (rolledBack) {
    ++table.reportSuppress;
    const int32_t size = table.DiskFile::FileSize();
    table.DiskFile::Read(0, table.headerImage, kDbfHeaderSize);
    table.lastError = 0;
    --table.reportSuppress;
    table.recordCount = table.RecordsIn(size, table.headerImage);
  }
  BatchOutcome outcome = BatchOutcome::kAppended;
  {
    ObjectUndo undo(table);
    JournalImage image;
    if (const int32_t code = TakeJournalImage(table, count, &image)) {
      table.lastError = code;
      table.ReportResult(table.lastError, kSubRead);
      return BatchOutcome::kFailed;
    }
    // Synced before the first record: from here a kill at any point leaves
    // a journal that puts the table back.
    if (const int32_t code = WriteJournal(table, image)) {
      // A journal that is in place but whose folder entry did not reach the
      // disk goes again: the table has not been touched.
      RemoveJournal(table);
      ReportJournal(table, code);
      return BatchOutcome::kFailed;
    }
    JournalGuard journal(table, image);
    for (int32_t i = 0; i < count; ++i) {
      if (progress && i % progressStep == 0 && !progress(i, count)) {
        outcome = BatchOutcome::kCancelled;
        break;
      }
      std::memcpy(table.recordBuffer.data() + 1, records + static_cast<size_t>(i) * length, length);
      if (!table.AppendRecord()) return BatchOutcome::kFailed;
    }
    if (outcome == BatchOutcome::kCancelled) {
      journal.RollBackNow();
      undo.Undo();
    } else {
      // The one header write, still under the lock: the count of every new
      // record. A header write that fails reports itself and leaves the
      // state written. Then the records and the header go to the disk, and
      // the journal's removal commits them.
      if (!table.WriteHeader(false) || table.state != kDbfOpen) return BatchOutcome::kFailed;
      if (!table.DiskFile::Flush()) return BatchOutcome::kFailed;
      if (const int32_t code = RemoveJournal(table)) {
        ReportJournal(table, code);
        return BatchOutcome::kFailed;
      }
      journal.Committed();
      undo.Keep();
    }
  }
  // The header is written: releasing writes nothing more.
  lock.Release();
  return outcome;
}

}  // namespace vestrel
