#include "engine/access/vestrel_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "dataset/database_error.h"
#include "engine/access/dbf_table.h"
#include "engine/access/vestrel_dataset.h"

namespace vestrel {
namespace {

using dataset::TDataSetState;

std::function<void(const std::exception&)>& ShowException() {
  static std::function<void(const std::exception&)> hook;
  return hook;
}

bool Editing(const TVestrelDataSet& set) {
  return set.State() == TDataSetState::dsEdit || set.State() == TDataSetState::dsInsert;
}

}  // namespace

void SetShowExceptionHook(std::function<void(const std::exception&)> hook) {
  ShowException() = std::move(hook);
}

TVestrelBlobStream::TVestrelBlobStream(dataset::TField& blobField, dataset::TBlobStreamMode mode)
    : field(blobField), dataSet(dynamic_cast<TVestrelDataSet*>(blobField.DataSet())) {
  if (!dataSet) throw std::bad_cast();
  fieldNo = field.FieldNo();
  recordBuffer = dataSet->GetActiveRecBuf();
  if (!recordBuffer || !dataSet->Table()) {
    recordBuffer = nullptr;
    return;
  }
  if (mode != dataset::TBlobStreamMode::bmRead) {
    if (field.ReadOnly()) {
      dataset::DatabaseErrorFmt("Field '%s' cannot be modified", field.DisplayName());
    }
    if (!Editing(*dataSet)) throw dataset::EDatabaseError("Dataset not in edit or insert mode");
  }
  if (mode == dataset::TBlobStreamMode::bmWrite) {
    Truncate();
  } else {
    Load();
  }
}

void TVestrelBlobStream::Load() {
  DatasetTable& table = *dataSet->Table();
  // The table reads the memo block number of this record.
  if (recordBuffer != table.recordBuffer.data()) {
    std::memcpy(table.recordBuffer.data(), recordBuffer, static_cast<size_t>(table.recordLength));
  }
  int32_t n = table.MemoDataSize(fieldNo);
  if (n < 1) return;
  data.assign(static_cast<size_t>(n) + 1, 0);
  size = n;
  position = 0;
  table.ReadMemoData(fieldNo, data.data(), &n);
  // A memo shorter than its blocks said keeps only what was read.
  if (n >= 0 && n < size) {
    size = n;
    data.resize(static_cast<size_t>(n) + 1);
    data.back() = 0;
  }
  if (field.Transliterate()) {
    char* text = reinterpret_cast<char*>(data.data());
    dataSet->Translate(text, text, false);
  }
}

int32_t TVestrelBlobStream::Read(void* buffer, int32_t count) {
  if (data.empty() || count <= 0 || position < 0 || position >= size) return 0;
  const int32_t n = std::min(count, size - position);
  std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
  position += n;
  return n;
}

int32_t TVestrelBlobStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A place before the data holds nothing to write at.
  if (position < 0) return 0;
  if (data.empty()) position = 0;
  const int64_t end = int64_t{position} + count;
  if (end > INT32_MAX - 1) return 0;
  // Old bytes up to the position stay; a gap beyond the old end reads 0, and
  // whatever followed the written range is dropped.
  data.resize(static_cast<size_t>(position), 0);
  data.resize(static_cast<size_t>(end) + 1, 0);
  std::memcpy(data.data() + position, buffer, static_cast<size_t>(count));
  size = static_cast<int32_t>(end);
  position = size;
  modified = true;
  return count;
}

int32_t TVestrelBlobStream::Seek(int32_t offset, dataset::TSeekOrigin origin) {
  switch (origin) {
    case dataset::TSeekOrigin::soBeginning:
      position = offset;
      break;
    case dataset::TSeekOrigin::soCurrent:
      position += offset;
      break;
    case dataset::TSeekOrigin::soEnd:
      position = size + offset;
      break;
  }
  return position;
}

void TVestrelBlobStream::Truncate() {
  data.clear();
  size = 0;
  position = 0;
  modified = true;
}

void TVestrelBlobStream::WriteBack() {
  DatasetTable& table = *dataSet->Table();
  int32_t length = size;
  if (data.empty()) {
    data.assign(4, 0);
    size = position = length = 0;
  } else if (field.Transliterate()) {
    char* text = reinterpret_cast<char*>(data.data());
    dataSet->Translate(text, text, true);
  }
  {
    RecordBufferScope lend(table, dataSet->ActiveBuffer());
    table.WriteMemoData(fieldNo, data.data(), length);
  }
  dataSet->SetModified(true);
  dataSet->DataEvent(dataset::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

TVestrelBlobStream::~TVestrelBlobStream() {
  // Changes made outside edit and insert state are dropped.
  if (modified && recordBuffer && dataSet->Table() && Editing(*dataSet)) {
    try {
      WriteBack();
    } catch (const std::exception& e) {
      try {
        if (ShowException()) ShowException()(e);
      } catch (...) {
      }
    } catch (...) {
    }
  }
}

std::unique_ptr<dataset::TStream> TVestrelDataSet::CreateBlobStream(dataset::TField& field,
                                                                    dataset::TBlobStreamMode mode) {
  return std::make_unique<TVestrelBlobStream>(field, mode);
}

}  // namespace vestrel
