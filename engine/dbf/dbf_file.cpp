#include "engine/dbf/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_journal.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/pack_switch.h"
#include "engine/services/char_tables.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"

namespace vestrel {
namespace {

// Bytes of a field descriptor.
constexpr uint32_t kDescName = 0;
constexpr uint32_t kDescNameSize = 11;
constexpr uint32_t kDescType = 11;
constexpr uint32_t kDescWidth = 16;
constexpr uint32_t kDescDecimals = 17;

}  // namespace

// The name as the disk needs it: only blanks and double quotes are taken off
// the ends, the spelling stays (folders on a POSIX disk are case-sensitive),
// and a name without an extension gets ".DBF".
std::string TableFileName(const std::string& name) {
  return DefaultExtension(TrimFileName(name), ".DBF");
}

// The field table from the field area. A descriptor whose first byte is the
// terminator 0x0D, or 0x00 (no name, no type: padding), ends the table: many
// programs pad the header beyond the terminator, and those bytes are not
// fields. Answers false when the fields do not fit the record or are more
// than the engine holds.
bool ParseFields(const std::vector<uint8_t>& area, int32_t recordLength,
                 std::vector<FieldDescriptor>* fields) {
  const size_t slots = area.size() / kDbfDescriptorSize;
  int64_t offset = 1;
  for (size_t i = 0; i < slots; ++i) {
    const uint8_t* d = area.data() + i * kDbfDescriptorSize;
    if (d[0] == kDbfHeaderTerminator || d[0] == 0x00) break;
    if (fields->size() >= static_cast<size_t>(kMaxFields)) return false;
    FieldDescriptor field;
    std::memcpy(field.name, d + kDescName, kDescNameSize);
    field.type = static_cast<char>(d[kDescType]);
    field.width = d[kDescWidth];
    field.decimals = d[kDescDecimals];
    field.number = static_cast<uint16_t>(fields->size() + 1);
    field.offset = static_cast<int32_t>(offset);
    offset += field.width;
    if (offset > recordLength) return false;
    fields->push_back(std::move(field));
  }
  return !fields->empty();
}

FieldDescriptor::FieldDescriptor() = default;
FieldDescriptor::~FieldDescriptor() = default;
FieldDescriptor::FieldDescriptor(FieldDescriptor&&) noexcept = default;
FieldDescriptor& FieldDescriptor::operator=(FieldDescriptor&&) noexcept = default;

std::string FieldDescriptor::Name() const { return std::string(name, strnlen(name, sizeof name)); }

DbfFile::DbfFile(const std::string& name, uint8_t mode) : DiskFile(TableFileName(name), mode) {
  if (kindTag != kKindDiskFile) return;
  ++reportSuppress;
  fileLocked = false;
  lastError = 0;

  bool opened = false;
  if (!existedAtStart) {
    lastError = kErrFileNotFound;
  } else {
    // A compacting cut off while it switched the table's files is finished
    // first: until then the table and its memo file may be of two pairs.
    lastError = FinishInterruptedPack(DiskName());
    // Reports are suppressed here, so the answers say nothing: lastError does.
    if (lastError == 0) Open();
    opened = lastError == 0;
    if (opened) Read(0, headerImage, kDbfHeaderSize);
    // A batch of appends that never committed is taken back before anything
    // reads the table, when its writer is gone; otherwise its records do
    // not count (RecordsIn).
    bool rolledBack = false;
    if (opened && lastError == 0 && !readOnly && IsAcceptedVersion(headerImage[kHdrVersion]) &&
        RecoverJournal(*this, false, &rolledBack) == 0 && rolledBack) {
      Read(0, headerImage, kDbfHeaderSize);
    }
  }

  if (lastError == 0) {
    versionByte = headerImage[kHdrVersion];
    if (!IsAcceptedVersion(versionByte)) lastError = kErrNotATable;
    headerLength = byte_order::GetLE16(headerImage + kHdrHeaderLength);
    recordLength = byte_order::GetLE16(headerImage + kHdrRecordLength);
    const uint8_t flags = headerImage[kHdrFlags];
    indexFlag = (flags & 0x01) != 0;
    memoFlag = (flags & 0x02) != 0;
    containerFlag = (flags & 0x04) != 0;
  }

  if (lastError == 0) {
    currentRecord = 0;
    EndFlag = false;
    BeginFlag = true;
    // A header that leaves no room for a field, a record of no bytes or a
    // header longer than the file cannot be read as a table; refusing them
    // here keeps the divisions and reads below in bounds.
    const int32_t fixedPart = static_cast<int32_t>(HeaderLength(0, versionByte));
    const int32_t size = FileSize();
    if (lastError == 0 && (headerLength <= fixedPart || recordLength == 0 || size < headerLength)) {
      lastError = kErrTableSetup;
    }
    if (lastError == 0) {
      recordCount = RecordsIn(size, headerImage, true);
      // The descriptors and their terminator, which some programs leave out:
      // the area takes the terminator's byte too, so that a header without
      // it still gives every descriptor. Where the records start is the
      // header length, whatever the descriptors look like.
      std::vector<uint8_t> area(static_cast<size_t>(headerLength - fixedPart + 1));
      if (Read(kDbfHeaderSize, area.data(), static_cast<int32_t>(area.size())) && lastError == 0 &&
          !ParseFields(area, recordLength, &fields)) {
        lastError = kErrTableSetup;
      }
      fieldCount = static_cast<int32_t>(fields.size());
    }
  }

  if (lastError == 0) {
    lockCount = 0;
    state = kDbfClosed;
    recordBuffer.assign(static_cast<size_t>(recordLength) + 1, ' ');
    recordBuffer.back() = kDbfEndOfFile;
    SavedRecord.assign(static_cast<size_t>(recordLength) + 1, ' ');
    ChangeFlags.assign(static_cast<size_t>(fieldCount) + 1, 0);
    ShowDeleted = true;
    autoLock = true;
    UserID = 0;
    headerLockDepth = 0;
  }
  // The file stays closed until Activate; also after a failure, so that a
  // refused table holds no handle.
  if (opened) {
    const int32_t code = lastError;
    DiskFile::Close();
    lastError = code;
  }

  --reportSuppress;
  if (lastError != 0) {
    // Released before the report: the default handler raises.
    fields.clear();
    recordBuffer.clear();
    SavedRecord.clear();
    ChangeFlags.clear();
    fieldCount = 0;
    recordCount = 0;
    ReportResult(lastError, kSubOpenTable);
    return;
  }
  kindTag = kKindDbfFile;
  Notify(kNotifyOpened, 0);

  hasMemo = HasMemoFile(versionByte, headerImage[kHdrFlags]);
  productionIndex = indexFlag;
}

DbfFile::~DbfFile() {
  // A failure while closing has been reported; the exception of the default
  // handler cannot leave a destructor.
  try {
    DiscardPendingMemos();
  } catch (...) {
  }
  for (FieldDescriptor& field : fields) field.memoFile.reset();
  try {
    DbfFile::Close();
  } catch (...) {
  }
}

void DbfFile::ReportProgress(int32_t, int32_t) {}

int32_t DbfFile::ResolveFormula(const char*, const char*, char*, char&, bool&) { return -1; }

bool DbfFile::Activate() {
  if (state != kDbfClosed) return true;
  if (!Open()) return false;
  state = kDbfOpen;
  currentRecord = 0;
  BeginFlag = true;
  std::fill(recordBuffer.begin(), recordBuffer.end() - 1, ' ');
  std::fill(SavedRecord.begin(), SavedRecord.end(), ' ');
  lockCount = 0;
  RefreshHeader();
  return true;
}

bool DbfFile::RefreshHeader() {
  refreshedFileSize = -1;
  refreshedJournal = false;
  if (!lockingEnabled || fileLocked) return true;
  uint8_t header[kDbfHeaderSize];
  if (!Read(0, header, kDbfHeaderSize)) return false;
  std::memcpy(headerImage, header, kDbfHeaderSize);
  const int32_t size = FileSize();
  if (size < 0) return false;
  refreshedFileSize = size;
  recordCount = RecordsIn(size, header, false, &refreshedJournal);
  return true;
}

int32_t DbfFile::RecordsIn(int32_t size, const uint8_t* header, bool atOpen,
                           bool* journalled) const {
  if (journalled) *journalled = false;
  if (size < headerLength || recordLength <= 0) return 0;
  const int32_t inFile = (size - headerLength) / recordLength;
  if (!atOpen && byte_order::GetLE32(header + kHdrRecordCount) == static_cast<uint32_t>(inFile)) {
    return inFile;
  }
  // A batch of appends at work, or one that was cut off and not yet taken
  // back: its records count only once it has committed.
  const int64_t length = JournalledLength(*this, header);
  if (length < 0) return inFile;
  if (journalled) *journalled = true;
  if (length < headerLength || length >= size) return inFile;
  return static_cast<int32_t>((length - headerLength) / recordLength);
}

bool DbfFile::ReadRecord(int32_t n) {
  if (recordBuffer.empty()) return false;
  if (recordCount == 0) {
    RefreshHeader();
    if (recordCount == 0) {
      EndFlag = true;
      BeginFlag = true;
      return false;
    }
  }
  if (n == 0) return false;

  EndFlag = false;
  BeginFlag = false;
  int32_t wanted = n;
  switch (n) {
    case NextRecord:
      wanted = currentRecord + 1;
      break;
    case PriorRecord:
      wanted = currentRecord - 1;
      if (wanted < 1) {
        BeginFlag = true;
        return false;
      }
      break;
    case TopRecord:
      wanted = 1;
      break;
    case BottomRecord:
      wanted = recordCount;
      break;
    case SameRecord:
      wanted = currentRecord;
      break;
    default:
      if (n < 1) {
        lastError = kErrRecordRange;
        EndFlag = true;
        BeginFlag = true;
        ReportError(kErrRecordRange, kSubGoToRecord, DiskName().c_str());
        return false;
      }
      break;
  }
  // The current record again before any was read.
  if (wanted < 1) {
    BeginFlag = true;
    return false;
  }

  if (wanted > recordCount) {
    RefreshHeader();
    if (wanted > recordCount) {
      EndFlag = true;
      if (static_cast<int64_t>(wanted) > int64_t{recordCount} + 1) {
        lastError = kErrRecordRange;
        ReportError(kErrRecordRange, kSubGoToRecord, DiskName().c_str());
      }
      return false;
    }
  }

  Notify(kNotifyBeforeRead, n);
  const int64_t at = int64_t{headerLength} + int64_t{wanted - 1} * recordLength;
  if (at > std::numeric_limits<int32_t>::max()) {
    EndFlag = true;
    return false;
  }
  if (!Read(static_cast<int32_t>(at), recordBuffer.data(), recordLength) || lastError != 0) {
    if (lastError == kErrShortRead) EndFlag = true;
    return false;
  }
  currentRecord = wanted;
  Notify(kNotifyAfterRead, wanted);
  SavedRecord = recordBuffer;
  return true;
}

bool DbfFile::GoToRecord(int32_t n) {
  if (!ReadRecord(n)) return false;
  std::fill(ChangeFlags.begin(), ChangeFlags.end(), 0);
  for (FieldDescriptor& field : fields) {
    if (field.memoFile) field.memoFile->ClearText();
  }
  return true;
}

bool DbfFile::IsDeleted() const { return !recordBuffer.empty() && recordBuffer[0] == '*'; }

int32_t DbfFile::FieldNumber(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // A longer name than a descriptor holds names no field; cutting it would
  // find a field whose name is only its beginning.
  if (name.size() > kDescNameSize) return 0;
  const std::string wanted(name);
  for (const FieldDescriptor& field : fields) {
    if (CompareText(wanted.c_str(), field.Name().c_str(), CaseTable) == 0) return field.number;
  }
  return 0;
}

FieldDescriptor* DbfFile::FindField(std::string_view name) {
  const int32_t n = FieldNumber(name);
  if (n == 0) {
    lastError = kErrNoSuchField;
    ReportError(kErrNoSuchField, kSubFindField, std::string(name).c_str());
    return nullptr;
  }
  return &fields[static_cast<size_t>(n - 1)];
}

FieldDescriptor* DbfFile::Field(int32_t n) {
  if (n < 1 || n > fieldCount) return nullptr;
  currentField = &fields[static_cast<size_t>(n - 1)];
  return currentField;
}

std::string DbfFile::FieldName(int32_t n) {
  const FieldDescriptor* field = Field(n);
  return field ? field->Name() : std::string();
}

char DbfFile::FieldType(int32_t n) {
  const FieldDescriptor* field = Field(n);
  return field ? field->type : '\0';
}

uint8_t DbfFile::FieldWidth(int32_t n) {
  const FieldDescriptor* field = Field(n);
  return field ? field->width : 0;
}

uint8_t DbfFile::FieldDecimals(int32_t n) {
  const FieldDescriptor* field = Field(n);
  return field ? field->decimals : 0;
}

int32_t DbfFile::FieldOffset(int32_t n) {
  const FieldDescriptor* field = Field(n);
  return field ? field->offset : 0;
}

}  // namespace vestrel
