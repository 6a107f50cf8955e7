#include "dataset/data_link.h"

#include <algorithm>

#include "dataset/dataset.h"

namespace dataset {

// ---- TDataSource ----

TDataSource::~TDataSource() {
  for (TDataLink* link : std::vector<TDataLink*>(dataLinks)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (dataSet == value) return;
  if (dataSet) dataSet->RemoveDataSource(this);
  dataSet = value;
  if (dataSet) dataSet->AddDataSource(this);
  SetState(dataSet && enabled && dataSet->Active() ? dataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::SetEnabled(bool value) {
  enabled = value;
  SetState(dataSet && enabled && dataSet->Active() ? dataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::Edit() {
  if (AutoEdit && dataSet && state == TDataSetState::dsBrowse) dataSet->Edit();
}

void TDataSource::AddDataLink(TDataLink* link) {
  dataLinks.push_back(link);
  if (dataSet) dataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  dataLinks.erase(std::remove(dataLinks.begin(), dataLinks.end(), link), dataLinks.end());
  if (dataSet) dataSet->UpdateBufferCount();
}

int32_t TDataSource::LargestBufferCount() const {
  int32_t largest = 1;
  for (const TDataLink* link : dataLinks) largest = std::max(largest, link->bufferCount);
  return largest;
}

void TDataSource::SetState(TDataSetState value) {
  if (value == TDataSetState::dsOpening) value = TDataSetState::dsInactive;
  if (state == value) return;
  state = value;
  NotifyDataLinks(TDataEvent::deUpdateState, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  for (TDataLink* link : std::vector<TDataLink*>(dataLinks)) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == TDataEvent::deUpdateState) {
    SetState(enabled && dataSet->Active() ? dataSet->State() : TDataSetState::dsInactive);
    return;
  }
  if (state == TDataSetState::dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  if (dataSource) {
    dataSource->RemoveDataLink(this);
    dataSource = nullptr;
  }
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (dataSource == value) return;
  if (dataSource) dataSource->RemoveDataLink(this);
  dataSource = value;
  if (dataSource) dataSource->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource ? dataSource->DataSet() : nullptr; }

void TDataLink::SetBufferCount(int32_t value) {
  value = std::max(1, value);
  if (bufferCount == value) return;
  bufferCount = value;
  if (TDataSet* set = DataSet()) {
    set->UpdateBufferCount();
    if (active) UpdateRange();
  }
}

int32_t TDataLink::RecordCount() const {
  TDataSet* set = DataSet();
  if (!active || !set) return 0;
  return std::max(0, std::min(set->recordCount - firstRecord, bufferCount));
}

int32_t TDataLink::ActiveRecord() const {
  TDataSet* set = DataSet();
  if (!active || !set) return 0;
  return set->activeRecord - firstRecord;
}

void TDataLink::SetActiveRecord(int32_t value) {
  TDataSet* set = DataSet();
  if (!active || !set) return;
  set->activeRecord = std::clamp(value + firstRecord, 0, std::max(0, set->bufferCount - 1));
}

bool TDataLink::Edit() {
  if (!ReadOnly && dataSource) dataSource->Edit();
  return editing;
}

void TDataLink::UpdateRecord() {
  updating = true;
  try {
    UpdateData();
  } catch (...) {
    updating = false;
    throw;
  }
  updating = false;
}

void TDataLink::UpdateState() {
  const TDataSetState state = dataSource ? dataSource->State() : TDataSetState::dsInactive;
  SetActive(state != TDataSetState::dsInactive);
  SetEditing((state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) && !ReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (active == value) return;
  active = value;
  firstRecord = 0;
  if (active) UpdateRange();
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing == value) return;
  editing = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  TDataSet* set = DataSet();
  if (!set) return;
  const int32_t lowest = std::max(0, set->activeRecord - bufferCount + 1);
  const int32_t highest = std::min(std::max(0, set->bufferCount - bufferCount), set->activeRecord);
  firstRecord = std::clamp(firstRecord, lowest, std::max(lowest, highest));
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!active) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!updating) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case TDataEvent::deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case TDataEvent::deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case TDataEvent::deDataSetScroll: {
      // The buffers moved by `info`; the rows the window still covers moved
      // with them, and the window then follows the active record.
      const int32_t shifted = firstRecord + static_cast<int32_t>(info);
      firstRecord = shifted;
      UpdateRange();
      DataSetScrolled(firstRecord - shifted);
      break;
    }
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

}  // namespace dataset
