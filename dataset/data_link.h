// TDataSource and TDataLink: how views follow a dataset. A data source joins
// one dataset to any number of data links; each link (a grid model, a
// navigator, the page builder's reader) says how many records it shows at
// once (BufferCount) and hears every change of the dataset through its
// virtual notifications. A link's window of records is a slice of the
// dataset's buffer ring: ActiveRecord is the current record's row in it, and
// setting ActiveRecord lets a view read the fields of any row it shows
// without moving the dataset.
//
// Lifetimes: a data source must outlive its links or be detached from them
// (both detach on destruction); a dataset detaches its data sources when it
// is destroyed. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dataset/dataset_types.h"

namespace dataset {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataSet; }
  void SetDataSet(TDataSet* value);
  // A disabled source tells its links nothing, as if no dataset were set.
  bool Enabled() const { return enabled; }
  void SetEnabled(bool value);
  // dsInactive without a dataset or while disabled.
  TDataSetState State() const { return state; }
  // Whether the dataset may be put into edit state through this source.
  bool AutoEdit = true;
  // Puts the dataset into edit state when AutoEdit allows (in browse).
  void Edit();

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField* field)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void NotifyLinkTypes(TDataEvent event, intptr_t info, bool linkType);
  void SetState(TDataSetState value);
  int32_t LargestBufferCount() const;

  TDataSet* dataSet = nullptr;
  bool enabled = true;
  TDataSetState state = TDataSetState::dsInactive;
  std::vector<TDataLink*> dataLinks;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;
  // The source has an open dataset.
  bool Active() const { return active; }
  // The dataset is in edit or insert state for this link.
  bool Editing() const { return editing; }
  // A read-only link never puts the dataset into edit state.
  bool ReadOnly = false;

  // Rows the view shows at once (at least 1); the dataset keeps at least
  // that many buffers.
  int32_t BufferCount() const { return bufferCount; }
  void SetBufferCount(int32_t value);
  // Records fetched into the link's window (at most BufferCount).
  int32_t RecordCount() const;
  // Row of the link's window that is read from; setting it makes that row
  // the dataset's active buffer until it is set back (a view sets the row,
  // reads fields, sets it back to the value it read first).
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t value);
  // Asks the source to put the dataset into edit state; true when it is in
  // edit or insert state afterwards.
  bool Edit();
  // Asks the view to store what is typed (UpdateData).
  void UpdateRecord();

 protected:
  // Notifications, all empty here.
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The buffers moved by `distance` rows relative to the link's window.
  virtual void DataSetScrolled(int32_t /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool value);
  void UpdateState();
  void SetEditing(bool value);
  // Keeps the link's window over the dataset's active record.
  void UpdateRange();

  TDataSource* dataSource = nullptr;
  int32_t bufferCount = 1;
  int32_t firstRecord = 0;
  bool active = false;
  bool editing = false;
  bool updating = false;
};

}  // namespace dataset
