// TVestrelDataSet: editing. An edit takes the record's lock, reads the record
// again under it and holds it to its post or cancel; new records, posts,
// cancels, and the deletion mark written by Delete and Recall.
#include <cstring>

#include "engine/access/vestrel_dataset.h"
#include "engine/access/vestrel_dataset_internal.h"
#include "engine/services/scope_exit.h"

namespace vestrel {

using dataset::TDataSetState;
using dataset::TRecordBuffer;
using namespace detail;

namespace {

// Raised when the record an edit starts from can no longer be read.
constexpr char kRecordChanged[] = "Record not found or changed by another user";

// Lock releases on the way out of a step that failed, without a report of
// their own raising over the one that is unwinding: QuietUnlock lets the
// record go, QuietRelease takes back one count of its lock.
void QuietUnlock(DatasetTable& table) {
  ++table.reportSuppress;
  table.Unlock();
  --table.reportSuppress;
}

void QuietRelease(DatasetTable& table) {
  ++table.reportSuppress;
  table.ReleaseLock();
  --table.reportSuppress;
}

}  // namespace

// ---- editing ----

void TVestrelDataSet::ReadRecordsFromFile() {
  if (table && table->ReadAheadOn && !readAhead) table->SetReadAhead(false);
}

void TVestrelDataSet::InternalEdit() {
  ReadRecordsFromFile();
  const int32_t n = BufferRecNo(ActiveBuffer());
  if (!table->GoToRecord(n)) Raise(kRecordChanged);
  // A refused lock has been reported (code 33, subcode 1112); the report
  // raises unless the error event cleared it.
  if (!table->LockRecord()) Raise("Record is locked by another user");
  ScopeExit release([this] { QuietUnlock(*table); });
  // Another program may have posted the record since it was shown: it is
  // read again under the lock and shown as it is now, so that the post
  // writes over what the user saw (the framework tells the view).
  if (!table->GoToRecord(n)) Raise(kRecordChanged);
  std::memcpy(ActiveBuffer(), table->recordBuffer.data(), recordSize);
  release.Disarm();
  recordLocked = true;
}

void TVestrelDataSet::InternalInsert() {
  // A buffer that never held a record has no number to go to.
  const int32_t n = BufferRecNo(ActiveBuffer());
  if (n >= 1) table->GoToRecord(n);
}

void TVestrelDataSet::InternalInitRecord(TRecordBuffer buffer) {
  table->BlankRecord();
  const size_t size = recordSize;
  if (table->SavedRecord.size() < size) table->SavedRecord.resize(size);
  std::memcpy(table->SavedRecord.data(), table->recordBuffer.data(), size);
  std::memcpy(buffer, table->recordBuffer.data(), size);
}

void TVestrelDataSet::InternalPost() {
  std::memcpy(table->recordBuffer.data(), ActiveBuffer(), recordSize);
  // An edit goes over the record the active buffer was read from, wherever
  // a move that raised may have left the table.
  const bool written = State() == TDataSetState::dsEdit
                           ? table->WriteRecord(BufferRecNo(ActiveBuffer()))
                           : table->AppendRecord();
  // The edit state and the record lock stay for another post or a cancel.
  if (!written) Raise("Vestrel Error");
  table->Unlock();
  recordLocked = false;
  atTop = atBottom = false;
}

void TVestrelDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  std::memcpy(table->recordBuffer.data(), buffer, recordSize);
  table->AppendRecord();
  table->Unlock();
  recordLocked = false;
  atTop = atBottom = false;
}

void TVestrelDataSet::InternalCancel() {
  table->DiscardPendingMemos();
  table->Unlock();
  recordLocked = false;
}

void TVestrelDataSet::WriteMark(bool deleted) {
  ReadRecordsFromFile();
  const int32_t n = BufferRecNo(ActiveBuffer());
  struct ShowDeletedForTheWrite {
    DatasetTable& table;
    bool restore;
    ~ShowDeletedForTheWrite() { table.ShowDeleted = restore; }
  } show{*table, useDeleted};
  table->ShowDeleted = true;
  // Only the mark changes: the record is read again under its lock and
  // written back with the new mark, never the shown buffer (which may be
  // stale or half edited). The shown buffer is not touched, so a write that
  // fails leaves it, and the next post, as they were. An edit's own lock is
  // counted once more and stays held.
  bool written = false;
  if (table->GoToRecord(n) && table->LockRecord()) {
    ScopeExit release([this] { QuietRelease(*table); });
    written = table->GoToRecord(n) && (deleted ? table->DeleteRecord() : table->RecallRecord());
    release.Disarm();
    table->ReleaseLock();
  }
  if (!written) Raise(deleted ? "Cannot delete the record" : "Cannot recall the record");
}

void TVestrelDataSet::InternalDelete() {
  WriteMark(true);
  // A delete from edit state ends the edit: its record lock goes too.
  if (recordLocked) {
    table->Unlock();
    recordLocked = false;
  }
}

void TVestrelDataSet::Recall() {
  CheckActive();
  if (IsEmpty()) Raise("Cannot perform this operation on an empty dataset");
  UpdateCursorPos();
  WriteMark(false);
  Resync(false, false);
}

}  // namespace vestrel
