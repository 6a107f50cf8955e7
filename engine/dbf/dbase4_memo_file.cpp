#include "engine/dbf/dbase4_memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/dbf/byte_order.h"
#include "engine/services/error_codes.h"

namespace vestrel {

namespace {

// Block 0 must hold the 32-byte file header; larger blocks than this are no
// memo file of any program.
constexpr uint32_t kMinBlockSize = 32;
constexpr uint32_t kMaxBlockSize = 65536;

bool Overlap(int64_t a, int64_t aRun, int64_t b, int64_t bRun) {
  return a < b + bRun && b < a + aRun;
}

}  // namespace

Dbase4MemoFile::Dbase4MemoFile(DiskFile* owner, const std::string& tableFileName,
                               uint8_t versionByte, uint8_t openMode)
    : MemoFile(owner, tableFileName, versionByte, openMode) {
  Start(kKindDbtMemo);
}

int32_t Dbase4MemoFile::BlockHeaderSize() const { return 8; }
bool Dbase4MemoFile::HasFreeList() const { return true; }

bool Dbase4MemoFile::OpenMemo() {
  if (!Open()) return false;
  uint8_t header[32] = {};
  if (!ReadAt(0, header, sizeof header) && lastError != kErrShortRead) return false;
  const int32_t got = std::max(lastCount, 0);
  lastError = 0;
  const uint32_t size = byte_order::GetLE32(header + 20);
  if (size < kMinBlockSize || size > kMaxBlockSize) return Fail(kErrMemoBlock, kSubOpenMemo);
  blockSize = static_cast<int32_t>(size);
  const int32_t fileSize = FileSize();
  if (fileSize < 0) return false;
  // A new file is only its header: make block 0 whole, so that the first
  // memo starts at block 1. A read-only file is read as it is.
  if (fileSize < blockSize && !readOnly) {
    std::vector<uint8_t> block(blockSize, 0);
    std::memcpy(block.data(), header, got);
    if (!WriteAt(0, block.data(), blockSize)) return false;
  }
  return true;
}

int32_t Dbase4MemoFile::ReadBlockLength() {
  if (blockHeader[0] != 0xFF || blockHeader[1] != 0xFF) return -1;
  const uint32_t length = byte_order::GetLE32(blockHeader + 4);
  if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(length);
}

bool Dbase4MemoFile::Blocks(int64_t* whole, int64_t* started) {
  const int32_t size = FileSize();
  if (size < 0) return false;
  *whole = size / blockSize;
  *started = (static_cast<int64_t>(size) + blockSize - 1) / blockSize;
  return true;
}

bool Dbase4MemoFile::ReadChain(std::vector<FreeRun>* chain, uint8_t header[32], int64_t* end) {
  chain->clear();
  std::memset(header, 0, 32);
  if (!ReadAt(0, header, 32) && lastError != kErrShortRead) return false;
  lastError = 0;
  int64_t whole = 0;
  if (!Blocks(&whole, end)) return false;
  // The chain ends at the end of the file. A pointer at or past the end
  // ends it too: a write that stopped half-way (a killed program, a full
  // disk) leaves the last link pointing at blocks that never reached the
  // file, and those blocks hold nothing. New memos then go at the file's
  // end, rounded up to a whole block. Runs inside the file must be sound:
  // a loop, a link into the header or a run past the end is damage.
  std::unordered_set<int64_t> seen;
  int64_t at = byte_order::GetLE32(header);
  while (at < whole) {
    if (at < 1 || !seen.insert(at).second) return Fail(kErrMemoBlock, kSubMemoBlockHeader);
    uint8_t entry[8] = {};
    if (!ReadAt(at * blockSize, entry, sizeof entry)) {
      return lastError == kErrShortRead ? Fail(kErrMemoBlock, kSubMemoBlockHeader) : false;
    }
    const FreeRun run{at, byte_order::GetLE32(entry), byte_order::GetLE32(entry + 4)};
    if (run.run > *end - at) return Fail(kErrMemoBlock, kSubMemoBlockHeader);
    chain->push_back(run);
    at = run.next;
  }
  return true;
}

bool Dbase4MemoFile::FreeBlocks(int32_t block) {
  std::vector<FreeRun> chain;
  uint8_t header[32];
  int64_t end = 0;
  if (!ReadChain(&chain, header, &end)) return false;
  uint8_t entry[8] = {};
  if (block < 1 || !ReadAt(static_cast<int64_t>(block) * blockSize, entry, sizeof entry)) {
    lastError = 0;
    return true;
  }
  // Only a memo's own blocks go back: a block without a memo header, or
  // one already in the chain, is left alone rather than freed twice.
  if (entry[0] != 0xFF || entry[1] != 0xFF) return true;
  const int64_t run = (int64_t{byte_order::GetLE32(entry + 4)} + blockSize - 1) / blockSize;
  if (run < 1 || run > end - block) return true;
  for (const FreeRun& r : chain) {
    if (Overlap(block, run, r.block, r.run)) return true;
  }
  byte_order::PutLE32(entry, byte_order::GetLE32(header));
  byte_order::PutLE32(entry + 4, static_cast<uint32_t>(run));
  if (!WriteAt(static_cast<int64_t>(block) * blockSize, entry, sizeof entry)) return false;
  uint8_t head[8] = {};
  byte_order::PutLE32(head, static_cast<uint32_t>(block));
  return WriteAt(0, head, sizeof head);
}

bool Dbase4MemoFile::PrepareBlocks(int32_t length) {
  const int64_t needed = (8 + static_cast<int64_t>(length)) / blockSize + 1;
  std::vector<FreeRun> chain;
  uint8_t header[32];
  int64_t end = 0;
  // A damaged chain is refused before anything is written. The memo's old
  // run stays in use: it is freed only once the new memo is on disk, so a
  // write that fails leaves the old memo whole.
  if (!ReadChain(&chain, header, &end)) return false;
  if (end == 0) {
    end = 1;
    if (!WriteAt(0, header, 32)) return false;
  }
  int64_t previous = 0;
  const FreeRun* taken = nullptr;
  for (const FreeRun& r : chain) {
    if (r.run >= needed) {
      taken = &r;
      break;
    }
    previous = r.block;
  }
  const int64_t block = taken ? taken->block : end;
  if ((block + needed) * blockSize > std::numeric_limits<int32_t>::max()) {
    return Fail(kErrMemoBlock, kSubMemoBlockHeader);
  }
  int64_t link = end + needed;
  if (taken) {
    link = taken->next;
    if (taken->run > needed) {
      // The rest of the run stays free, in the run's place in the chain.
      link = taken->block + needed;
      uint8_t rest[8];
      byte_order::PutLE32(rest, static_cast<uint32_t>(taken->next));
      byte_order::PutLE32(rest + 4, static_cast<uint32_t>(taken->run - needed));
      if (!WriteAt(link * blockSize, rest, sizeof rest)) return false;
    }
  }
  uint8_t pointer[4];
  byte_order::PutLE32(pointer, static_cast<uint32_t>(link));
  if (!WriteAt(previous * blockSize, pointer, sizeof pointer)) return false;
  currentBlock = static_cast<int32_t>(block);
  blockCount = static_cast<int32_t>(needed);
  std::memset(blockHeader, 0, sizeof blockHeader);
  blockHeader[0] = 0xFF;
  blockHeader[1] = 0xFF;
  blockHeader[2] = 8;
  byte_order::PutLE32(blockHeader + 4, static_cast<uint32_t>(length + 8));
  return true;
}

}  // namespace vestrel
