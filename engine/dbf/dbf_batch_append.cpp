// A batch of appends under one table lock, taken back whole when it is
// cancelled or fails. Each record goes through AppendRecord, which under the
// table lock writes no header and puts back its own bytes when it fails; the
// batch keeps what the first record overwrites (AppendUndo), the header on
// disk and the table object's state, and puts them back for every record.
#include "engine/dbf/dbf_batch_append.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/dbf/append_undo.h"
#include "engine/dbf/dbf_file.h"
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

// Everything the batch changes, kept before the first record and put back
// unless kept: the end of the file (through AppendUndo), the header on disk,
// and the table object's count, position, state, flags, header image and
// record buffers.
class BatchUndo {
 public:
  BatchUndo(DbfFile& file, int32_t count)
      : file_(file),
        tail_(file, OldEnd(file), TailLength(file, count), -1),
        count_(file.recordCount),
        current_(file.currentRecord),
        state_(file.state),
        eof_(file.EndFlag),
        bof_(file.BeginFlag),
        record_(file.recordBuffer),
        saved_(file.SavedRecord) {
    std::memcpy(image_, file.headerImage, sizeof image_);
    ++file_.reportSuppress;
    known_ = tail_.Known() && file_.DiskFile::Read(0, header_, sizeof header_);
    --file_.reportSuppress;
  }
  ~BatchUndo() {
    if (!keep_) Undo();
  }
  BatchUndo(const BatchUndo&) = delete;
  BatchUndo& operator=(const BatchUndo&) = delete;

  // False when the table could not be read: nothing may be written then,
  // since nothing could be put back.
  bool Known() const { return known_; }
  void Keep() {
    keep_ = true;
    tail_.Keep();
  }
  void Undo() {
    if (keep_) return;
    keep_ = true;
    tail_.Undo();
    if (known_) {
      ++file_.reportSuppress;
      const int32_t code = file_.lastError;
      uint8_t now[kDbfHeaderSize];
      if (!file_.DiskFile::Read(0, now, sizeof now) || std::memcmp(now, header_, sizeof now) != 0)
        file_.Write(0, header_, sizeof header_);
      file_.lastError = code;
      --file_.reportSuppress;
    }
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
  // Where the first new record goes, and the bytes the batch writes from
  // there (its records and one end mark), as far as 32-bit offsets reach.
  static int32_t OldEnd(const DbfFile& file) {
    return Reach(file.headerLength + int64_t{file.recordCount} * file.recordLength);
  }
  static int32_t TailLength(const DbfFile& file, int32_t count) {
    return Reach(int64_t{count} * file.recordLength + 1);
  }
  static int32_t Reach(int64_t n) {
    return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
  }

  DbfFile& file_;
  AppendUndo tail_;
  int32_t count_;
  int32_t current_;
  uint8_t state_;
  bool eof_;
  bool bof_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> saved_;
  uint8_t image_[kDbfHeaderSize];
  uint8_t header_[kDbfHeaderSize] = {};
  bool known_ = false;
  bool keep_ = false;
};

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
  BatchOutcome outcome = BatchOutcome::kAppended;
  {
    BatchUndo undo(table, count);
    if (!undo.Known()) {
      if (table.lastError == 0) table.lastError = kErrShortRead;
      table.ReportResult(table.lastError, kSubRead);
      return BatchOutcome::kFailed;
    }
    for (int32_t i = 0; i < count; ++i) {
      if (progress && i % progressStep == 0 && !progress(i, count)) {
        outcome = BatchOutcome::kCancelled;
        break;
      }
      std::memcpy(table.recordBuffer.data() + 1, records + static_cast<size_t>(i) * length, length);
      if (!table.AppendRecord()) return BatchOutcome::kFailed;
    }
    if (outcome == BatchOutcome::kCancelled) {
      undo.Undo();
    } else {
      // The one header write, still under the lock and still taken back when
      // it fails: the count of every new record, or of none.
      // A header write that fails reports itself and leaves the state
      // written.
      if (!table.WriteHeader(false) || table.state != kDbfOpen) return BatchOutcome::kFailed;
      undo.Keep();
    }
  }
  // The header is written: releasing writes nothing more.
  lock.Release();
  return outcome;
}

}  // namespace vestrel
