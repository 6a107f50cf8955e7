// The table's side of memo fields: which field has a memo file, opening it on
// first use, and moving memo texts and data between the memo file and the
// block number that the record holds.
#include <cmath>
#include <limits>

#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"

namespace vestrel {
namespace {

// Whether a field of this type keeps its value in the memo file. In a Visual
// FoxPro table B is an 8-byte double held in the record itself.
bool IsMemoType(char type, uint8_t version) {
  if (type == 'M' || type == 'G') return true;
  return type == 'B' && version != kVersionVisualFoxPro;
}

}  // namespace

MemoFile* DbfFile::OpenMemoFile(FieldDescriptor& field) {
  if (!hasMemo) return nullptr;
  std::unique_ptr<MemoFile> memo = OpenMemoFileFor(this, FullName(), versionByte, openMode);
  if (memo && memo->Opened()) {
    memo->SetLockProtocol(lockProtocol);
    field.memoFile = std::move(memo);
  }
  hasMemo = field.memoFile != nullptr;
  return field.memoFile.get();
}

MemoFile* DbfFile::MemoOf(int32_t n) {
  FieldDescriptor* field = Field(n);
  if (!field || !IsMemoType(field->type, versionByte)) return nullptr;
  if (field->memoFile) return field->memoFile.get();
  return OpenMemoFile(*field);
}

namespace {

// The block number in a memo field. A value that is no block number at all
// (negative, fractional garbage, beyond 32 bits) names no memo.
int32_t BlockNumber(DbfFile& table, int32_t n) {
  long double value = 0;
  if (!table.TryGetNumber(n, &value)) return 0;
  value = std::trunc(value);
  if (!(value >= 1) || value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

bool DbfFile::LoadMemo(int32_t n) {
  MemoFile* memo = MemoOf(n);
  if (!memo) return false;
  const int32_t block = BlockNumber(*this, n);
  if (block > 0) {
    memo->ReadMemo(block);
  } else {
    memo->ClearText();
  }
  return block > 0;
}

bool DbfFile::SaveMemo(int32_t n) {
  MemoFile* memo = MemoOf(n);
  if (!memo) return false;
  const int32_t block = BlockNumber(*this, n);
  const int32_t written = memo->WriteMemo(block);
  if (written != block) PutNumber(n, written);
  return true;
}

bool DbfFile::LoadMemoByName(std::string_view name) {
  FieldDescriptor* field = FindTypedField(name, 'G');
  return field && LoadMemo(field->number);
}

bool DbfFile::SaveMemoByName(std::string_view name) {
  FieldDescriptor* field = FindTypedField(name, 'G');
  return field && SaveMemo(field->number);
}

int32_t DbfFile::MemoLineCount(int32_t n) {
  MemoFile* memo = MemoOf(n);
  return memo ? memo->LineCount() : 0;
}

std::string DbfFile::GetMemoLine(int32_t n, int32_t line) {
  MemoFile* memo = MemoOf(n);
  return memo ? memo->GetLine(line) : std::string();
}

int32_t DbfFile::MemoDataSize(int32_t n) {
  MemoFile* memo = MemoOf(n);
  return memo ? memo->MemoSize(BlockNumber(*this, n)) : 0;
}

bool DbfFile::ReadMemoData(int32_t n, void* buffer, int32_t* size) {
  MemoFile* memo = MemoOf(n);
  if (!memo) {
    // Nothing was read: a caller that trusts the size reads no stale bytes.
    *size = 0;
    return false;
  }
  memo->ReadBinary(buffer, BlockNumber(*this, n), size);
  return true;
}

int32_t DbfFile::WriteMemoData(int32_t n, const void* buffer, int32_t size) {
  MemoFile* memo = MemoOf(n);
  if (!memo) return 0;
  const int32_t old = BlockNumber(*this, n);
  int32_t block = old;
  const int32_t written = memo->WriteBinary(buffer, &block, size);
  // A write that failed (the memo lock, a disk error) answers 0 and wrote
  // nothing: the field keeps the memo it had instead of losing it.
  if (written == 0 && (size != 0 || old != 0)) return 0;
  PutNumber(n, written);
  return written;
}

}  // namespace vestrel
