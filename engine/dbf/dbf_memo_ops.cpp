// The table's side of memo fields: which field has a memo file, opening it on
// first use, moving memo texts and data between the memo file and the block
// number that the record holds, and the memo writes that wait for their
// record to be written.
#include <algorithm>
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
  const int32_t inField = BlockNumber(*this, n);
  // Always new blocks (block 0): the old memo stays whole until the record
  // that points at it is written. An empty text needs no blocks at all.
  const int32_t written = memo->WriteMemo(0);
  // A text that is still there was not written (reported): the field keeps
  // the memo it had.
  if (written == 0 && memo->textLength > 0) return true;
  NotePendingMemo(n, inField, written);
  if (written != inField) PutNumber(n, written);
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
  const int32_t inField = BlockNumber(*this, n);
  // New blocks, as for SaveMemo; no data is no memo.
  int32_t block = 0;
  const int32_t written = size > 0 ? memo->WriteBinary(buffer, &block, size) : 0;
  // A write that failed (the memo lock, a disk error) answers 0 and wrote
  // nothing: the field keeps the memo it had instead of losing it.
  if (written == 0 && size > 0) return 0;
  NotePendingMemo(n, inField, written);
  PutNumber(n, written);
  return written;
}

// ---- Memo writes waiting for their record ----

void DbfFile::ReleaseMemoBlocks(int32_t n, int32_t block) {
  // The field's memo file is open: the memo was written through it.
  if (block <= 0 || n < 1 || n > static_cast<int32_t>(fields.size())) return;
  if (MemoFile* memo = fields[static_cast<size_t>(n - 1)].memoFile.get()) {
    memo->ReleaseBlocks(block);
  }
}

void DbfFile::NotePendingMemo(int32_t n, int32_t inField, int32_t written) {
  auto it = std::find_if(pendingMemos_.begin(), pendingMemos_.end(),
                         [n](const PendingMemo& p) { return p.field == n; });
  if (it == pendingMemos_.end()) {
    if (written == inField) return;  // nothing changed: both are 0
    pendingMemos_.push_back({n, inField, written});
    return;
  }
  // The run written before for this record is not used any more: the
  // record buffer named it (it is replaced now), or it named another
  // record's memo, and then that run was left behind by a record that was
  // never written. Either way no record in the file points at it.
  const int32_t replaced = it->newBlock;
  if (inField != replaced) it->oldBlock = inField;
  it->newBlock = written;
  if (replaced != written) ReleaseMemoBlocks(n, replaced);
  if (it->oldBlock == it->newBlock) pendingMemos_.erase(it);
}

void DbfFile::SettlePendingMemos() {
  if (pendingMemos_.empty()) return;
  std::vector<PendingMemo> pending;
  pending.swap(pendingMemos_);
  for (const PendingMemo& p : pending) {
    // The record went to the file with the new memo, or without it (it
    // was put back, or another record was written over its buffer).
    const bool taken = BlockNumber(*this, p.field) == p.newBlock;
    ReleaseMemoBlocks(p.field, taken ? p.oldBlock : p.newBlock);
  }
}

void DbfFile::DiscardPendingMemos() {
  std::vector<PendingMemo> pending;
  pending.swap(pendingMemos_);
  for (const PendingMemo& p : pending) ReleaseMemoBlocks(p.field, p.newBlock);
}

}  // namespace vestrel
