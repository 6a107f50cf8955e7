#include "engine/dbf/dbf_creator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/dates.h"
#include "engine/services/engine_error.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"

namespace vestrel {
namespace {

constexpr uint8_t kCreateMode = platform::kAccessReadWrite;  // no sharing bits
constexpr int32_t kMemoBlockSize = 512;
constexpr int32_t kFoxBlockSize = 64;
constexpr int32_t kFoxHeaderSize = 512;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Where the extension's dot of the last path component is, or npos.
size_t ExtensionDot(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::string::npos;
  }
  return dot;
}

// Lower case only for text that has lower-case letters and no upper-case
// ones, so that "orders" becomes "orders.dbf" and "Orders" "Orders.DBF".
std::string InCaseOf(std::string_view model, std::string_view upperText) {
  bool lower = std::any_of(model.begin(), model.end(), IsLower) &&
               std::none_of(model.begin(), model.end(), IsUpper);
  std::string out(upperText);
  if (lower) {
    for (char& c : out) {
      if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Sets a file's kindTag for the span of a step: `failed` until the step
// says it succeeded, so that a report that raises leaves the failure visible.
class TagUntilDone {
 public:
  TagUntilDone(DiskFile& file, int32_t failed) : file_(file) { file_.kindTag = failed; }
  ~TagUntilDone() {
    if (done_) file_.kindTag = kKindDiskFile;
  }
  TagUntilDone(const TagUntilDone&) = delete;
  TagUntilDone& operator=(const TagUntilDone&) = delete;
  void Done() { done_ = true; }

 private:
  DiskFile& file_;
  bool done_ = false;
};

}  // namespace

int32_t FixedFieldWidth(char type) {
  switch (type) {
    case 'D':
      return 8;
    case 'L':
      return 1;
    case 'B':
    case 'G':
    case 'M':
      return 10;
    default:
      return 0;
  }
}

DbfCreator::DbfCreator(const std::string& name, DbfKind k) : ObjectList(32, 32), kind(k) {
  std::string trimmed = TrimFileName(name);
  if (ExtensionDot(trimmed) == std::string::npos) {
    trimmed += InCaseOf(BaseName(trimmed), ".DBF");
  }
  fileName = trimmed;
  switch (kind) {
    case DbfKind::DBaseIII:
      memoVersion = kVersionDBase3Memo;
      break;
    case DbfKind::DBaseIV:
      memoVersion = kVersionDBase4Memo;
      break;
    case DbfKind::FoxPro2:
      memoVersion = kVersionFoxPro2Memo;
      break;
  }
  baseName = platform::AnsiUpper(BaseName(fileName).substr(0, 8));
}

DbfCreator::~DbfCreator() {
  // A failure has been reported to the error routine; the exception of the
  // default handler cannot leave a destructor.
  try {
    if (!created) CreateTable();
  } catch (...) {
  }
  memoDiskFile.reset();
  file.reset();
  FreeAll();
}

void DbfCreator::FreeItem(EngineObject* item) { delete static_cast<FieldDefinition*>(item); }

std::string DbfCreator::MemoFileName() const { return MemoFile::NameFor(fileName, memoVersion); }

bool DbfCreator::AddField(std::string_view name, char type, int32_t width, int32_t decimals) {
  if (name.empty()) return true;
  if (IsLower(type)) type = static_cast<char>(type - 'a' + 'A');
  if (const int32_t fixed = FixedFieldWidth(type)) {
    width = fixed;
    decimals = 0;
  }
  // A width or count that one byte cannot hold would be written cut short,
  // and a table the engine cannot open again is no table: refuse the field
  // and, with it, the creation.
  if (width < 0 || width > kMaxFieldWidth || decimals < 0 || decimals > kMaxFieldWidth ||
      Count() >= kMaxFields || recordLength + width > kMaxRecordLength) {
    refused = true;
    EngineError(kErrTableSetup, kSubCreate, std::string(name).c_str());
    return false;
  }
  if (type == 'B' || type == 'G' || type == 'M') hasMemo = true;

  auto* definition = new FieldDefinition;
  std::string upper = platform::AnsiUpper(std::string(name.substr(0, 10)));
  std::memcpy(definition->bytes, upper.data(), upper.size());
  definition->bytes[11] = static_cast<uint8_t>(type);
  byte_order::PutLE32(definition->bytes + 12, static_cast<uint32_t>(recordLength));
  definition->bytes[16] = static_cast<uint8_t>(width);
  definition->bytes[17] = static_cast<uint8_t>(decimals);
  int32_t before = Count();
  Insert(definition);
  if (Count() == before) {
    delete definition;
    refused = true;
    return false;
  }
  recordLength += width;
  return true;
}

void DbfCreator::CreateTable() {
  if (!enabled) return;
  created = true;
  if (refused) return;
  // A table without fields is no table: the engine refuses to open it (203).
  // Reported as that failure, before anything is created or emptied.
  if (Count() == 0) {
    refused = true;
    EngineError(kErrTableSetup, kSubCreate, fileName.c_str());
    return;
  }
  file = std::make_unique<DiskFile>(fileName, kCreateMode);
  if (file->kindTag != kKindDiskFile) return;
  // Anything short of a complete table and memo file reads as a failed
  // creation, also when a report of the steps below raises.
  TagUntilDone tag(*file, kKindEngineObject);
  if (!file->Create()) return;
  if (!WriteStructure()) return;
  if (hasMemo && !CreateMemoFile()) return;
  tag.Done();
}

bool DbfCreator::WriteStructure() {
  std::memset(headerImage, 0, sizeof headerImage);
  headerImage[kHdrVersion] = hasMemo ? memoVersion : plainVersion;
  headerImage[kHdrLanguageDriver] = languageDriver;
  LocalDate today = CurrentDate();
  headerImage[kHdrYear] = static_cast<uint8_t>(today.year % 100);
  headerImage[kHdrMonth] = static_cast<uint8_t>(today.month);
  headerImage[kHdrDay] = static_cast<uint8_t>(today.day);
  byte_order::PutLE16(headerImage + kHdrHeaderLength,
                      static_cast<uint16_t>(kDbfDescriptorSize * Count() + 33));
  byte_order::PutLE16(headerImage + kHdrRecordLength, static_cast<uint16_t>(recordLength));

  // One write of the whole structure: the bytes are those of the header, each
  // descriptor, the terminator and the end-of-file mark written in turn.
  std::vector<uint8_t> bytes(headerImage, headerImage + sizeof headerImage);
  for (int32_t i = 0; i < Count(); ++i) {
    const auto* definition = static_cast<const FieldDefinition*>(items[i]);
    bytes.insert(bytes.end(), definition->bytes, definition->bytes + kDbfDescriptorSize);
  }
  bytes.push_back(kDbfHeaderTerminator);
  bytes.push_back(kDbfEndOfFile);
  return file->Write(-1, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool DbfCreator::CreateMemoFile() {
  std::vector<uint8_t> bytes;
  switch (kind) {
    case DbfKind::DBaseIII:
      bytes.assign(kMemoBlockSize + 1, 0);
      byte_order::PutLE32(bytes.data(), 1);
      std::memcpy(bytes.data() + 8, baseName.data(), baseName.size());
      bytes[kMemoBlockSize] = kDbfEndOfFile;
      break;
    case DbfKind::DBaseIV:
      bytes.assign(24, 0);
      byte_order::PutLE32(bytes.data(), 1);
      std::memcpy(bytes.data() + 8, baseName.data(), baseName.size());
      bytes[18] = 0x02;
      bytes[19] = 0x01;
      byte_order::PutLE16(bytes.data() + 20, static_cast<uint16_t>(kMemoBlockSize));
      break;
    case DbfKind::FoxPro2:
      bytes.assign(kFoxHeaderSize, 0);
      byte_order::PutBE32(bytes.data(), kFoxHeaderSize / kFoxBlockSize);
      bytes[6] = 0;
      bytes[7] = kFoxBlockSize;
      break;
  }
  memoDiskFile = std::make_unique<DiskFile>(MemoFileName(), kCreateMode);
  bool ok = memoDiskFile->Create() &&
            memoDiskFile->Write(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  memoDiskFile.reset();
  return ok;
}

}  // namespace vestrel
