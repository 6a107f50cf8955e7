// TVestrelDataSet: properties, opening and closing, field definitions, index
// files, record buffers and the table's hooks. Fetching and bookmarks are in
// vestrel_dataset_navigation.cpp, field values in vestrel_dataset_fields.cpp,
// editing in vestrel_dataset_editing.cpp.
#include "engine/access/vestrel_dataset.h"

#include <cstring>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset_internal.h"
#include "engine/services/file_names.h"

namespace vestrel {

using dataset::TBookmarkFlag;
using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TRecordBuffer;
using namespace detail;

TVestrelDataSet::TVestrelDataSet() = default;

TVestrelDataSet::~TVestrelDataSet() {
  try {
    Close();
  } catch (...) {
    // A report raised while closing cannot leave a destructor; the table is
    // gone with it either way.
  }
  table.reset();
}

// ---- properties ----

void TVestrelDataSet::SetDatabaseName(const std::string& value) {
  if (value == databaseName) return;
  RegisterDatabaseName(value);
  CheckInactive();
  databaseName = value;
  DataEvent(dataset::TDataEvent::dePropertyChange, 0);
}

void TVestrelDataSet::SetTableName(const std::string& value) {
  CheckInactive();
  if (value != tableName) indexFiles.clear();
  tableName = value;
  DataEvent(dataset::TDataEvent::dePropertyChange, 0);
}

void TVestrelDataSet::SetIndexFiles(std::vector<std::string> names) {
  indexFiles = std::move(names);
  if (table) {
    OpenIndexFiles();
    Resync(false, false);
  }
}

void TVestrelDataSet::SetIndexName(const std::string& name) {
  indexName = name;
  if (table) {
    table->SelectMasterTag(indexName, true);
    Resync(false, false);
  }
}

void TVestrelDataSet::SetLockProtocol(TgsLokProtocol value) {
  lockProtocol = value;
  if (table) table->SetLockProtocol(static_cast<uint8_t>(value));
}

void TVestrelDataSet::SetReadOnly(bool value) {
  readOnly = table ? value || table->readOnly : value;
}

void TVestrelDataSet::SetUseDeleted(bool value) {
  useDeleted = value;
  if (table) table->ShowDeleted = value;
}

void TVestrelDataSet::SetFiltered(bool value) {
  TDataSet::SetFiltered(value);
  if (table) table->AcceptsEveryRecord = !value;
}

void TVestrelDataSet::SetUserID(int32_t value) {
  userID = value;
  if (table) table->UserID = value;
}

std::string TVestrelDataSet::TablePath() const {
  return DatabaseDirectory(databaseName) + tableName;
}

// ---- opening and closing ----

void TVestrelDataSet::InternalOpen() {
  table.reset();
  if (tableName.empty()) Raise("Table name missing");
  tableName = DefaultExtension(tableName, ".DBF");
  const std::string path = TablePath();
  if (!FileExists(path)) dataset::DatabaseErrorFmt("Cannot find file %s", path);
  const uint8_t openMode = static_cast<uint8_t>((readOnly ? 0 : 2) + (exclusive ? 0 : 48) + 16);
  table = std::make_unique<DatasetTable>(path, openMode, this);
  if (table->kindTag != kKindDbfTable) {
    table.reset();
    dataset::DatabaseErrorFmt("Error getting %s", path);
  }
  // An activation whose report the error event cleared leaves no usable file.
  if (!table->Activate()) dataset::DatabaseErrorFmt("Error getting %s", path);
  // The page the table's text is in; an odd declaration is kept in the
  // notice, never raised: the table is read by the rule.
  tableCodePage = ReadTableCodePage(table->DiskName(), table->headerImage[29]);

  readOnly = table->readOnly;
  table->ShowDeleted = useDeleted;
  table->AcceptsEveryRecord = !Filtered();
  table->SetReadAhead(readAhead || InSnapshotWalk());
  table->SetLockProtocol(static_cast<uint8_t>(lockProtocol));
  table->autoLock = autoLocking;
  table->UserID = userID;

  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);

  SetBookmarkSize(kBookmarkSize);
  recordSize = static_cast<uint16_t>(table->recordLength);
  infoOffset = static_cast<uint16_t>(recordSize + CalcFieldsSize());
  bookmarkOffset = static_cast<uint16_t>(infoOffset + kInfoBookmark);
  bufferSize = static_cast<uint16_t>(infoOffset + kInfoSize);

  MakeTextPlans();
  atTop = true;
  atBottom = false;
  if (!indexFiles.empty()) OpenIndexFiles();
  recordLocked = false;
}

void TVestrelDataSet::InternalClose() {
  textPlans.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  recordLocked = false;
  // The table is gone even when closing it reports a failure.
  std::unique_ptr<DatasetTable> closing = std::move(table);
  closing->Close();
}

void TVestrelDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  std::unique_ptr<DatasetTable> own;
  DatasetTable* source = table.get();
  if (!source) {
    own = std::make_unique<DatasetTable>(
        DatabaseDirectory(databaseName) + DefaultExtension(tableName, ".DBF"), 0x40, this);
    if (own->kindTag != kKindDbfTable) return;
    source = own.get();
  }
  for (int32_t n = 1; n <= source->fieldCount; ++n) {
    const char type = source->FieldType(n);
    const uint8_t width = source->FieldWidth(n);
    const uint8_t decimals = source->FieldDecimals(n);
    TFieldType kind = TFieldType::ftUnknown;
    int32_t size = 0;
    switch (type) {
      case 'C':
        kind = TFieldType::ftString;
        size = width;
        break;
      case 'N':
      case 'F':
        kind = decimals > 0 ? TFieldType::ftFloat
               : width < 5  ? TFieldType::ftSmallint
                            : TFieldType::ftInteger;
        break;
      case 'I':
        kind = TFieldType::ftInteger;
        break;
      case 'L':
        kind = TFieldType::ftBoolean;
        break;
      case 'D':
        kind = TFieldType::ftDate;
        break;
      case 'T':
        kind = TFieldType::ftDateTime;
        break;
      case 'M':
        kind = TFieldType::ftMemo;
        break;
      case 'B':
      case 'G':
        kind = TFieldType::ftBlob;
        break;
      default:
        continue;  // not reachable through the dataset
    }
    FieldDefs().Add(source->FieldName(n), kind, size, false, n);
  }
}

void TVestrelDataSet::OpenIndexFiles() {
  table->CloseIndexFiles();
  const std::string directory = DatabaseDirectory(databaseName);
  for (const std::string& name : indexFiles) {
    const std::string path = directory + DefaultExtension(name, ".NDX");
    if (!FileExists(path)) dataset::DatabaseErrorFmt("Cannot find file %s", path);
    if (table->OpenIndexFile(path) != 0) dataset::DatabaseErrorFmt("Error getting %s", path);
  }
  table->SelectMasterTag(indexName, false);
}

// ---- record buffers ----

TRecordBuffer TVestrelDataSet::AllocRecordBuffer() {
  const size_t size = bufferSize;
  TRecordBuffer buffer = new uint8_t[size > 0 ? size : 1];
  std::memset(buffer, 0, size > 0 ? size : 1);
  return buffer;
}

void TVestrelDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TVestrelDataSet::SnapshotReading(bool on) {
  if (table) table->SetReadAhead(readAhead || on);
}

void TVestrelDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

int32_t TVestrelDataSet::BufferRecNo(TRecordBuffer buffer) const {
  int32_t n = 0;
  std::memcpy(&n, buffer + infoOffset, sizeof n);
  return n;
}

const uint8_t* TVestrelDataSet::BookmarkText(TRecordBuffer buffer) {
  if (buffer[infoOffset + kInfoTextPending] != 0) {
    WriteBookmarkText(buffer + bookmarkOffset, BufferRecNo(buffer));
    buffer[infoOffset + kInfoTextPending] = 0;
  }
  return buffer + bookmarkOffset;
}

void TVestrelDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, BookmarkText(buffer), kBookmarkSize);
}

void TVestrelDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmarkOffset, data, kBookmarkSize);
  buffer[infoOffset + kInfoTextPending] = 0;
}

TBookmarkFlag TVestrelDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[infoOffset + kInfoFlag]);
}

void TVestrelDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[infoOffset + kInfoFlag] = static_cast<uint8_t>(flag);
}

// ---- hooks of the table ----

void TVestrelDataSet::TableReportError(int32_t code, int32_t subcode, const char* text) {
  HandleVestrelError(OnVestrelError, code, subcode, text, &lastErrorText);
}

bool TVestrelDataSet::TableAcceptRecord() {
  if (!Filtered() || !OnFilterRecord) return true;
  const TDataSetState old = SetTempState(TDataSetState::dsFilter);
  bool accept = true;
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
  return accept;
}

int32_t TVestrelDataSet::TableResolveFormula(const char* who, const char* st, char* rsl, char& typ,
                                             bool& chg) {
  if (!OnFormula) return -1;
  bool tf = false;
  OnFormula(who ? who : "", st ? st : "", rsl ? rsl : "", typ, chg, tf);
  return tf ? 0 : -1;
}

}  // namespace vestrel
