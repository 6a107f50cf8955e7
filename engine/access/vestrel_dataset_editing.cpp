// TVestrelDataSet: editing. An edit takes the record's lock and holds it
// to its post or cancel; new records, posts, cancels, and the deletion mark
// written by Delete and Recall.
#include <cstring>

#include "engine/access/vestrel_dataset.h"
#include "engine/access/vestrel_dataset_internal.h"

namespace vestrel {

using dataset::TDataSetState;
using dataset::TRecordBuffer;
using namespace detail;

// ---- editing ----

void TVestrelDataSet::InternalEdit() {
  table->GoToRecord(BufferRecNo(ActiveBuffer()));
  // A refused lock has been reported (code 33, subcode 1112); the report
  // raises unless the error event cleared it.
  if (!table->LockRecord()) Raise("Record is locked by another user");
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
  const bool written =
      State() == TDataSetState::dsEdit ? table->WriteCurrentRecord() : table->AppendRecord();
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
  table->Unlock();
  recordLocked = false;
}

void TVestrelDataSet::WriteMark(bool deleted) {
  bool written;
  {
    struct ShowDeletedForTheWrite {
      DatasetTable& table;
      bool restore;
      ~ShowDeletedForTheWrite() { table.ShowDeleted = restore; }
    } show{*table, useDeleted};
    table->ShowDeleted = true;
    RecordBufferScope lend(*table, ActiveBuffer());
    written = deleted ? table->DeleteRecord() : table->RecallRecord();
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
