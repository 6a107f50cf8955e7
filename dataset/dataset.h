// TDataSet: the record-buffer dataset that data-aware views and the page
// builder drive, and that a table component derives from. The dataset keeps a
// ring of record buffers, as many as its largest data link asks for (one when
// no view is attached), and asks the descendant to fetch records into them one
// at a time: a view of 20 rows over a table of a million records holds 21
// buffers and reads only the records it shows.
//
// Public face: Open/Close/Active, First/Next/Prior/Last/MoveBy, Eof/Bof,
// IsEmpty, Fields (by position and name), bookmarks, RecNo/RecordCount,
// Insert/Append/Edit/Post/Cancel/Delete/Refresh, Locate/Lookup, blob streams
// and the events. Refusals raise EDatabaseError; a move while an edit is
// pending posts it first (or cancels it when nothing was changed).
//
// Descendants override the protected virtual slots (the record-buffer
// protocol); each has the contract written at its declaration.
// Single-threaded: one user-interface thread drives a dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/dataset_types.h"
#include "dataset/field.h"
#include "dataset/stream.h"

namespace dataset {

class TDataSource;

class TDataSet {
 public:
  TDataSet();
  // Descendants close in their own destructor (their slots are gone here).
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // ---- open and close ----
  bool Active() const {
    return state != TDataSetState::dsInactive && state != TDataSetState::dsOpening;
  }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state; }

  // ---- moving ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records; answers how many it moved (signed).
  int32_t MoveBy(int32_t distance);
  bool Eof() const { return eof; }
  bool Bof() const { return bof; }
  bool IsEmpty() const {
    if (!Active()) return true;
    return activeRecord >= recordCount && state != TDataSetState::dsInsert;
  }
  // Refetches the buffers around the current record (Refresh of a view).
  void Refresh();

  // ---- fields ----
  TFieldDefs& FieldDefs() { return fieldDefs; }
  TFields& Fields() { return fields; }
  int32_t FieldCount() const { return fields.Count(); }
  TField* FindField(std::string_view name) const { return fields.FindField(name); }
  // "Field '%s' not found".
  TField& FieldByName(std::string_view name) const;
  // Adds a persistent field before open; with any persistent field the
  // dataset makes no fields of its own from the definitions.
  TField* AddField(std::string name, TFieldType type, int32_t size,
                   TFieldKind kind = TFieldKind::fkData);
  // Sum of the data sizes of the calculated fields, each with a leading
  // has-value byte.
  int32_t CalcFieldsSize() const { return calcFieldsSize; }

  // ---- records ----
  // Answered by the descendant: -1 when it keeps no record numbers / counts;
  // setting moves to that record (nothing by default).
  virtual int32_t RecNo() { return -1; }
  virtual void SetRecNo(int32_t) {}
  virtual int32_t RecordCount() { return -1; }
  bool Modified() const { return modified; }
  void SetModified(bool value) { modified = value; }

  // ---- bookmarks ----
  // Empty when the active record has none (empty dataset, inserted record).
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark&) { return false; }
  virtual int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int32_t BookmarkSize() const { return bookmarkSize; }

  // ---- editing ----
  void Edit();
  void Insert();
  void Append();
  // A whole record from values in field order (fewer values leave the rest
  // as a new record has them; a null Variant stores none), written at once
  // through the descendant's InternalAddRecord; the new record is current.
  void InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
  void AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }
  void Post();
  void Cancel();
  void Delete();
  bool CanModify() { return GetCanModify(); }
  // The current record into `buffer` (record-size bytes); false when none.
  virtual bool GetCurrentRecord(TRecordBuffer) { return false; }
  // Asks attached controls to put what is typed into the fields.
  void UpdateRecord();
  // Posts a pending modified edit, cancels an unmodified one.
  void CheckBrowseMode() {
    if (!Active()) CheckActive();  // raises
    if (state != TDataSetState::dsBrowse || !dataSources.empty()) CheckBrowseModeOfEdit();
  }

  // ---- search (answered by the descendant) ----
  virtual bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(std::string_view keyFields, const Variant& keyValues,
                         std::string_view resultFields);

  // A stream over the blob field's bytes in the current record; the caller
  // owns it. Writing modes need edit or insert state.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // ---- views ----
  // While disabled (counted), data sources hear nothing; enabling again
  // tells them the data changed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount > 0; }
  // A walk that writes what it reads into a page or a file, whole (Build
  // Local, an export), runs between these two calls (they nest). Meanwhile
  // the descendant may read the table in blocks, so the walk sees the table
  // as it was when each block was read, and the views hear nothing: at the
  // end of the outermost walk block reading stops and the views take the
  // buffers once, showing the record the walk ended on. Outside such a walk
  // every move reads its record from the file, so it sees other programs'
  // writes; an edit or delete reads its record from the file in a walk too.
  // The start finishes a pending edit as a move does.
  // Scoped by TSnapshotWalk.
  void BeginSnapshotWalk();
  void EndSnapshotWalk();
  bool InSnapshotWalk() const { return snapshotDepth > 0; }
  // The buffers of the ring, for data links: the active one and the count
  // of fetched records.
  int32_t ActiveRecord() const { return activeRecord; }
  int32_t BufferCount() const { return bufferCount; }
  int32_t RecordsInBuffers() const { return recordCount; }

  // ---- the class library's helpers ----
  void CheckActive();    // "Cannot perform this operation on a closed dataset"
  void CheckInactive();  // "Cannot perform this operation on an open dataset"
  // Raises "Cannot modify a read-only dataset" when the descendant refuses.
  void CheckCanModify();
  // The active record's buffer; nullptr while closed.
  TRecordBuffer ActiveBuffer() const {
    return buffers.empty() ? nullptr : buffers[static_cast<size_t>(activeRecord)];
  }
  TRecordBuffer CalcBuffer() const { return calcBuffer; }

  // ---- events ----
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, const EDatabaseError&, TDataAction&)>;
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  std::function<void(TDataSet&, bool& accept)> OnFilterRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;
  bool AutoCalcFields = true;
  bool Filtered() const { return filtered; }
  virtual void SetFiltered(bool value) { filtered = value; }

 protected:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;

  // ---- the record-buffer protocol: slots a descendant overrides ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Fetches the current, next or prior record into `buffer` with its
  // bookmark and flag. With doCheck a failure that is neither end nor
  // beginning of data raises.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual uint16_t GetRecordSize() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalHandleException() {}
  // A new record's initial bytes.
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // Copies the field's data block (field.h) of the state's buffer into
  // `buffer` (may be nullptr: only the has-value answer is wanted).
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  // Stores the data block (nullptr: null) into the state's buffer.
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // The text AsString gives for data field `field` of the state's buffer,
  // made straight from the descendant's record bytes where it can: it must
  // be exactly the text of the field's data block (GetFieldData) after the
  // field's own conversion and translation. False leaves the field to that
  // path (the default); `text` may then hold anything.
  virtual bool GetFieldAsString(TField& field, std::string& text);
  virtual bool IsSequenced() { return false; }
  virtual bool GetCanModify() { return true; }
  virtual void ClearCalcFields(TRecordBuffer) {}
  // Block reading on at the start of the outermost snapshot walk, off at
  // its end (nothing by default). A descendant opened during a walk asks
  // InSnapshotWalk. Must not raise.
  virtual void SnapshotReading(bool /*on*/) {}
  // Text of strings and memos on the way out of (toOem false) and into
  // (toOem true) the record: copies `source` up to its 0 byte by default.
  virtual void Translate(const char* source, char* dest, bool toOem);
  // ---- what descendants call ----
  // Tells the data sources (unless controls are disabled).
  void DataEvent(TDataEvent event, intptr_t info) {
    // Without a listener only a field change has work to do.
    if (event == TDataEvent::deFieldChange || (disableCount == 0 && !dataSources.empty()))
      NotifyDataEvent(event, info);
  }
  void SetState(TDataSetState value);
  // Refetches the buffers around the cursor: exact (the current record must
  // exist, "Record not found"), centred (the current record in the middle).
  void Resync(bool exact, bool center);
  // The cursor no longer matches any buffer.
  void CursorPosChanged() { currentRecord = -1; }
  // Puts the cursor on the active buffer's record.
  void UpdateCursorPos();
  // Computes the calculated fields of `buffer` (OnCalcFields).
  void GetCalcFields(TRecordBuffer buffer);
  // Buffer index `index` of the ring.
  TRecordBuffer Buffer(int32_t index) const { return buffers[static_cast<size_t>(index)]; }
  // Whether the descendant made the fields from the definitions.
  bool DefaultFields() const { return defaultFields; }
  void CreateFields();
  void BindFields(bool binding);
  void DestroyFields() { fields.Clear(); }
  // Runs `operation`; on EDatabaseError asks the error event (retry, or
  // raise).
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& event);
  // The state before a temporary state (filter, calc fields) was entered.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetBookmarkSize(int32_t size) { bookmarkSize = size; }

 private:
  void DoInternalOpen();
  void OpenCursorComplete();
  void CloseCursor();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // Sizes the ring for the links' largest buffer count (at least 1).
  void UpdateBufferCount();
  void SetBufferCount(int32_t value);
  void SetBufListSize(int32_t value);
  void ClearBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  // Rotates buffer `from` into place `to`, shifting those between.
  void MoveBuffer(int32_t from, int32_t to);
  // Puts the cursor on buffer `index`'s record.
  void SetCurrentRecord(int32_t index) {
    if (currentRecord != index) MoveCursorTo(index);
  }
  void MoveCursorTo(int32_t index);
  // The part of CheckBrowseMode past a browsing dataset without a view.
  void CheckBrowseModeOfEdit();
  // DataEvent with a listener or a field change.
  void NotifyDataEvent(TDataEvent event, intptr_t info);
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void AddRecord(const std::vector<Variant>& values, bool append);
  void EndInsertAppend();
  void DoEvent(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }

  TDataSetState state = TDataSetState::dsInactive;
  TFieldDefs fieldDefs;
  TFields fields;
  bool defaultFields = false;
  bool internalOpenComplete = false;
  int32_t calcFieldsSize = 0;
  int32_t bookmarkSize = 0;
  bool filtered = false;
  bool modified = false;
  bool bof = true;
  bool eof = true;
  // The ring: bufferCount + 1 buffers; [recordCount] is the spare one a
  // fetch goes into.
  std::vector<TRecordBuffer> buffers;
  int32_t bufferCount = 0;
  int32_t recordCount = 0;
  int32_t activeRecord = 0;
  int32_t currentRecord = -1;
  TRecordBuffer calcBuffer = nullptr;
  std::vector<TDataSource*> dataSources;
  int32_t disableCount = 0;
  TDataSetState disableState = TDataSetState::dsInactive;
  int32_t snapshotDepth = 0;
};

// A snapshot walk for a scope: BeginSnapshotWalk at construction,
// EndSnapshotWalk at destruction (where an error a view raises while taking
// the buffers is dropped: the walk's own outcome is the one that counts).
class TSnapshotWalk {
 public:
  explicit TSnapshotWalk(TDataSet& set) : set_(set) { set_.BeginSnapshotWalk(); }
  ~TSnapshotWalk();
  TSnapshotWalk(const TSnapshotWalk&) = delete;
  TSnapshotWalk& operator=(const TSnapshotWalk&) = delete;

 private:
  TDataSet& set_;
};

}  // namespace dataset
