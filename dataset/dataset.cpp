// TDataSet: the buffer ring, moves, editing and the notifications. The ring
// holds `bufferCount` records plus one spare buffer at [recordCount] that a
// fetch reads into; a fetch that adds a record beyond a full ring rotates the
// first buffer out, so moving never copies record bytes.
#include "dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "dataset/data_link.h"

namespace dataset {

namespace {

bool IsEditState(TDataSetState state) {
  return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The descendant's slots are gone: the sources are let go without asking
  // the cursor anything.
  for (TDataSource* source : std::vector<TDataSource*>(dataSources)) {
    source->dataSet = nullptr;
    source->SetState(TDataSetState::dsInactive);
  }
}

// ---- open and close ----

void TDataSet::SetActive(bool value) {
  if (Active() == value) return;
  if (value) {
    DoEvent(BeforeOpen);
    internalOpenComplete = false;
    SetState(TDataSetState::dsOpening);
    try {
      DoInternalOpen();
    } catch (...) {
      // What was opened is closed again; the dataset stays inactive.
      internalOpenComplete = false;
      OpenCursorComplete();
      throw;
    }
    OpenCursorComplete();
  } else {
    DoEvent(BeforeClose);
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    DoEvent(AfterClose);
  }
}

void TDataSet::DoInternalOpen() {
  defaultFields = fields.Count() == 0;
  InternalOpen();
  internalOpenComplete = true;
  ClearBuffers();
  UpdateBufferCount();
  bof = true;
}

void TDataSet::OpenCursorComplete() {
  if (internalOpenComplete) {
    SetState(TDataSetState::dsBrowse);
    DoEvent(AfterOpen);
    if (!IsEmpty()) DoEvent(AfterScroll);
  } else {
    state = TDataSetState::dsInactive;
    try {
      CloseCursor();
    } catch (...) {
      // The open's own error is the one the caller sees.
    }
    DataEvent(TDataEvent::deUpdateState, 0);
  }
}

void TDataSet::CloseCursor() {
  SetBufListSize(0);
  bufferCount = 0;
  recordCount = 0;
  activeRecord = 0;
  currentRecord = -1;
  bof = eof = true;
  internalOpenComplete = false;
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::CheckActive() {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() {
  if (state != TDataSetState::dsInactive)
    throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
}

// ---- fields ----

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = fields.FindField(name);
  if (!field) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return *field;
}

TField* TDataSet::AddField(std::string name, TFieldType type, int32_t size, TFieldKind kind) {
  CheckInactive();
  return fields.Add(std::make_unique<TField>(this, std::move(name), type, size, kind));
}

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    const TFieldDef& def = fieldDefs[i];
    if (def.dataType == TFieldType::ftUnknown) continue;
    TField* field = fields.Add(
        std::make_unique<TField>(this, def.name, def.dataType, def.size, TFieldKind::fkData));
    field->SetRequired(def.required);
  }
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize = 0;
  for (const auto& field : fields) {
    if (!binding) {
      field->fieldNo = 0;
      continue;
    }
    if (field->FieldKind() == TFieldKind::fkData) {
      const int32_t at = fieldDefs.IndexOf(field->FieldName());
      if (at < 0) throw EDatabaseError("Field '" + field->FieldName() + "' not found");
      const TFieldDef& def = fieldDefs[at];
      if (def.dataType != field->DataType())
        throw EDatabaseError("Type mismatch for field '" + field->FieldName() + "'");
      field->fieldNo = def.fieldNo;
    } else {
      field->fieldNo = -(field->Index() + 1);
      field->offset = calcFieldsSize;
      calcFieldsSize += field->DataSize() + 1;
    }
  }
}

// ---- the ring ----

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources.erase(std::remove(dataSources.begin(), dataSources.end(), source), dataSources.end());
  UpdateBufferCount();
}

void TDataSet::UpdateBufferCount() {
  if (!internalOpenComplete || !IsCursorOpen()) return;
  int32_t wanted = 1;
  for (const TDataSource* source : dataSources)
    wanted = std::max(wanted, source->LargestBufferCount());
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int32_t value) {
  if (bufferCount == value) return;
  auto adjustLinks = [&](int32_t delta) {
    for (TDataSource* source : dataSources)
      for (TDataLink* link : source->dataLinks)
        if (link->active) link->firstRecord += delta;
  };
  if (bufferCount > value && recordCount > 0) {
    // Keep the records that the links show around the active one.
    int32_t delta = activeRecord;
    for (TDataSource* source : dataSources)
      for (TDataLink* link : source->dataLinks)
        if (link->active && link->firstRecord < delta) delta = link->firstRecord;
    if (activeRecord - delta >= value) delta = activeRecord - value + 1;
    delta = std::max(0, delta);
    for (int32_t i = 0; i < value && i + delta < recordCount; ++i) MoveBuffer(i + delta, i);
    activeRecord -= delta;
    if (currentRecord != -1) currentRecord -= delta;
    if (recordCount - delta > value)
      recordCount = value;
    else
      recordCount -= delta;
    adjustLinks(-delta);
  }
  const bool wasFilled = recordCount > 0;
  SetBufListSize(value + 1);
  bufferCount = value;
  GetNextRecords();
  if (recordCount < bufferCount) adjustLinks(GetPriorRecords());
  if (wasFilled && state != TDataSetState::dsOpening) DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::SetBufListSize(int32_t value) {
  const size_t wanted = static_cast<size_t>(std::max(0, value));
  while (buffers.size() > wanted) {
    TRecordBuffer buffer = buffers.back();
    buffers.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (buffers.size() < wanted) buffers.push_back(AllocRecordBuffer());
}

void TDataSet::ClearBuffers() {
  recordCount = 0;
  activeRecord = 0;
  currentRecord = -1;
  bof = eof = true;
}

void TDataSet::ActivateBuffers() {
  recordCount = 1;
  activeRecord = 0;
  currentRecord = 0;
  bof = eof = false;
}

void TDataSet::MoveBuffer(int32_t from, int32_t to) {
  if (from == to) return;
  auto at = [&](int32_t i) { return buffers.begin() + i; };
  // Neighbours (every move of a dataset without a view): a swap.
  if (from - to == 1 || to - from == 1)
    std::iter_swap(at(from), at(to));
  else if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else
    std::rotate(at(to), at(from), at(from + 1));
}

void TDataSet::MoveCursorTo(int32_t index) {
  TRecordBuffer buffer = buffers[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
      InternalSetToRecord(buffer);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
  }
  currentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount > 0) SetCurrentRecord(activeRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (recordCount > 0) {
    SetCurrentRecord(recordCount - 1);
    if (state == TDataSetState::dsInsert && currentRecord == activeRecord &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
      mode = TGetMode::gmCurrent;
  }
  const bool ok =
      GetRecord(buffers[static_cast<size_t>(recordCount)], mode, true) == TGetResult::grOK;
  if (ok) {
    if (recordCount == 0)
      ActivateBuffers();
    else if (recordCount < bufferCount)
      ++recordCount;
    else
      MoveBuffer(0, recordCount);
    currentRecord = recordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers[static_cast<size_t>(recordCount)], TGetMode::gmPrior, true) ==
                  TGetResult::grOK;
  if (ok) {
    if (recordCount == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(recordCount, 0);
      if (recordCount < bufferCount) {
        ++recordCount;
        ++activeRecord;
      }
    }
    currentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int32_t TDataSet::GetNextRecords() {
  int32_t n = 0;
  while (recordCount < bufferCount && GetNextRecord()) ++n;
  return n;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t n = 0;
  while (recordCount < bufferCount && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(bool exact, bool center) {
  TRecordBuffer spare = buffers[static_cast<size_t>(recordCount)];
  if (exact) {
    CursorPosChanged();
    if (GetRecord(spare, TGetMode::gmCurrent, true) != TGetResult::grOK)
      throw EDatabaseError("Record not found or changed by another user");
  } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  int32_t count = center ? (bufferCount - 1) / 2 : activeRecord;
  MoveBuffer(recordCount, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// ---- moving ----

void TDataSet::First() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  bof = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoEvent(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  eof = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoEvent(AfterScroll);
}

int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  if (!((distance > 0 && !eof) || (distance < 0 && !bof))) return 0;
  DoEvent(BeforeScroll);
  bof = eof = false;
  const int32_t oldRecordCount = recordCount;
  int32_t scrollCount = 0;
  auto announce = [&] {
    if (recordCount != oldRecordCount)
      DataEvent(TDataEvent::deDataSetChange, 0);
    else
      DataEvent(TDataEvent::deDataSetScroll, scrollCount);
  };
  try {
    while (distance > 0) {
      if (activeRecord < recordCount - 1) {
        ++activeRecord;
      } else {
        const int32_t shift = recordCount < bufferCount ? 0 : 1;
        if (!GetNextRecord()) {
          eof = true;
          break;
        }
        scrollCount -= shift;
        if (recordCount > 0) activeRecord = recordCount - 1;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (activeRecord > 0) {
        --activeRecord;
      } else {
        const int32_t shift = recordCount < bufferCount ? 0 : 1;
        if (!GetPriorRecord()) {
          bof = true;
          break;
        }
        scrollCount += shift;
        activeRecord = 0;
      }
      ++distance;
      --moved;
    }
  } catch (...) {
    announce();
    throw;
  }
  announce();
  DoEvent(AfterScroll);
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync(false, false);
}

// ---- bookmarks ----

TBookmark TDataSet::GetBookmark() {
  const bool available = (state == TDataSetState::dsBrowse || IsEditState(state)) && !IsEmpty() &&
                         GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
  if (!available) return TBookmark();
  TBookmark bookmark(static_cast<size_t>(bookmarkSize));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  InternalGotoBookmark(bookmark.data());
  Resync(true, true);
  DoEvent(AfterScroll);
}

int32_t TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---- editing ----

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& event) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EDatabaseError& error) {
      TDataAction action = TDataAction::daFail;
      if (event) event(*this, error, action);
      if (action != TDataAction::daRetry) throw;
    }
  }
}

void TDataSet::Edit() {
  if (IsEditState(state)) return;
  if (recordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoEvent(BeforeEdit);
  CheckOperation(
      [&] {
        UpdateCursorPos();
        InternalEdit();
      },
      OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, 0);
  DoEvent(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoEvent(BeforeInsert);
  DoEvent(BeforeScroll);
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  try {
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    UpdateCursorPos();
    SetState(TDataSetState::dsBrowse);
    Resync(false, false);
    throw;
  }
  modified = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoEvent(AfterInsert);
  DoEvent(AfterScroll);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark oldCurrent = GetBookmark();
  MoveBuffer(recordCount, activeRecord);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount == 0)
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  else if (!oldCurrent.empty())
    SetBookmarkData(buffer, oldCurrent.data());
  if (recordCount < bufferCount) ++recordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  recordCount = 1;
  bof = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  BeginInsertAppend();
  if (!append) UpdateCursorPos();
  DisableControls();
  try {
    MoveBuffer(recordCount, activeRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    SetState(TDataSetState::dsInsert);
    const size_t count = std::min(values.size(), static_cast<size_t>(fields.Count()));
    for (size_t i = 0; i < count; ++i) fields[static_cast<int32_t>(i)].SetValue(values[i]);
    InternalAddRecord(buffer, append);
  } catch (...) {
    SetState(TDataSetState::dsBrowse);
    Resync(false, false);
    EnableControls();
    throw;
  }
  SetState(TDataSetState::dsBrowse);
  Resync(false, false);
  EnableControls();
  DoEvent(AfterScroll);
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state)) throw EDatabaseError("Dataset not in edit or insert mode");
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  if (!IsEditState(state)) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoEvent(BeforePost);
  CheckOperation(
      [&] {
        UpdateCursorPos();
        InternalPost();
      },
      OnPostError);
  SetState(TDataSetState::dsBrowse);
  Resync(false, false);
  DoEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (!IsEditState(state)) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoEvent(BeforeCancel);
  const bool wasInsert = state == TDataSetState::dsInsert;
  if (wasInsert) DoEvent(BeforeScroll);
  UpdateCursorPos();
  // A cancelled insert has written and locked nothing.
  if (!wasInsert) InternalCancel();
  SetState(TDataSetState::dsBrowse);
  Resync(false, false);
  DoEvent(AfterCancel);
  if (wasInsert) DoEvent(AfterScroll);
}

void TDataSet::Delete() {
  CheckActive();
  if (state == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (recordCount == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoEvent(BeforeDelete);
  DoEvent(BeforeScroll);
  CheckOperation(
      [&] {
        UpdateCursorPos();
        InternalDelete();
      },
      OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync(false, false);
  DoEvent(AfterDelete);
  DoEvent(AfterScroll);
}

void TDataSet::CheckBrowseModeOfEdit() {
  if (!dataSources.empty()) DataEvent(TDataEvent::deCheckBrowseMode, 0);
  if (IsEditState(state)) {
    UpdateRecord();
    if (modified)
      Post();
    else
      Cancel();
  }
}

// ---- search and blobs: answered by descendants ----

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(std::string_view, const Variant&, std::string_view) { return Variant(); }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) { return nullptr; }

bool TDataSet::GetFieldAsString(TField&, std::string&) { return false; }

void TDataSet::Translate(const char* source, char* dest, bool) {
  if (!source) {
    dest[0] = 0;
    return;
  }
  if (source != dest) std::strcpy(dest, source);
}

// ---- states, calculated fields, notifications ----

void TDataSet::SetState(TDataSetState value) {
  if (state == value) return;
  state = value;
  modified = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state;
  state = value;
  ++disableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state = value;
  --disableCount;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize == 0 || !buffer) return;
  const bool wasModified = modified;
  const TDataSetState old = SetTempState(TDataSetState::dsCalcFields);
  calcBuffer = buffer;
  try {
    ClearCalcFields(buffer);
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    calcBuffer = nullptr;
    RestoreState(old);
    modified = wasModified;
    throw;
  }
  calcBuffer = nullptr;
  RestoreState(old);
  modified = wasModified;
}

void TDataSet::NotifyDataEvent(TDataEvent event, intptr_t info) {
  if (event == TDataEvent::deFieldChange) {
    TField* field = reinterpret_cast<TField*>(info);
    if (field->FieldKind() != TFieldKind::fkCalculated) modified = true;
    if (field->OnChange) field->OnChange(*field);
    if (AutoCalcFields && IsEditState(state)) GetCalcFields(ActiveBuffer());
  }
  if (disableCount > 0 || dataSources.empty()) return;
  for (TDataSource* source : std::vector<TDataSource*>(dataSources)) source->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  if (disableCount == 0) disableState = state;
  ++disableCount;
}

void TDataSet::EnableControls() {
  if (disableCount == 0) return;
  if (--disableCount > 0) return;
  if (state != disableState) DataEvent(TDataEvent::deUpdateState, 0);
  if (state != TDataSetState::dsInactive && disableState != TDataSetState::dsInactive)
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::BeginSnapshotWalk() {
  // A pending edit is finished first, while the views can still store what
  // is typed (the walk's first move would post it without them).
  if (Active()) CheckBrowseMode();
  DisableControls();
  if (snapshotDepth++ == 0) SnapshotReading(true);
}

void TDataSet::EndSnapshotWalk() {
  if (snapshotDepth == 0) return;
  // Reading goes back to one record at a time before the views take the
  // buffers, so that what they read next is read from the file.
  if (--snapshotDepth == 0) SnapshotReading(false);
  EnableControls();
}

TSnapshotWalk::~TSnapshotWalk() {
  try {
    set_.EndSnapshotWalk();
  } catch (...) {
    // A view's error while it catches up cannot leave a destructor.
  }
}

}  // namespace dataset
