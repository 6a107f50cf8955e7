#include "engine/dbf/fox_memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/dbf/byte_order.h"
#include "engine/services/error_codes.h"

namespace vestrel {

namespace {

// The file header takes the first 512 bytes whatever the block size.
constexpr int64_t kFoxHeaderBytes = 512;

}  // namespace

FoxMemoFile::FoxMemoFile(DiskFile* owner, const std::string& tableFileName, uint8_t versionByte,
                         uint8_t openMode)
    : MemoFile(owner, tableFileName, versionByte, openMode) {
  Start(kKindFptMemo);
}

int32_t FoxMemoFile::BlockHeaderSize() const { return 8; }

bool FoxMemoFile::OpenMemo() {
  if (!Open()) return false;
  uint8_t header[32] = {};
  if (!ReadAt(0, header, sizeof header) && lastError != kErrShortRead) return false;
  lastError = 0;
  // Block size 1 is real (Visual FoxPro writes it); 0 would put every memo
  // at offset 0, over the header.
  const uint16_t size = byte_order::GetBE16(header + 6);
  if (size == 0) return Fail(kErrMemoBlock, kSubOpenMemo);
  blockSize = size;
  return true;
}

int32_t FoxMemoFile::ReadBlockLength() {
  const uint32_t type = byte_order::GetBE32(blockHeader);
  const uint32_t length = byte_order::GetBE32(blockHeader + 4);
  if (type > 1 || length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - 8)) {
    return -1;
  }
  return static_cast<int32_t>(8 + length);
}

bool FoxMemoFile::PrepareBlocks(int32_t length) {
  const int64_t needed = (8 + static_cast<int64_t>(length)) / blockSize + 1;
  if (!(currentBlock > 0 && OccupiedBlocks(currentBlock) >= needed)) {
    uint8_t header[8] = {};
    if (!ReadAt(0, header, sizeof header) && lastError != kErrShortRead) return false;
    lastError = 0;
    const int32_t size = FileSize();
    if (size < 0) return false;
    // Never inside the file header; and a next-free block behind the last
    // whole block is out of date (a memo there would go over others), so
    // the memo goes after the end.
    const int64_t first = (kFoxHeaderBytes + blockSize - 1) / blockSize;
    int64_t block = std::max<int64_t>(byte_order::GetBE32(header), first);
    if (block < size / blockSize) {
      block = (static_cast<int64_t>(size) + blockSize - 1) / blockSize;
    }
    const int64_t next = block + needed;
    if (next * blockSize > std::numeric_limits<int32_t>::max()) {
      return Fail(kErrMemoBlock, kSubMemoBlockHeader);
    }
    byte_order::PutBE32(header, static_cast<uint32_t>(next));
    if (!WriteAt(0, header, sizeof header)) return false;
    currentBlock = static_cast<int32_t>(block);
  }
  blockCount = static_cast<int32_t>(needed);
  std::memset(blockHeader, 0, sizeof blockHeader);
  byte_order::PutBE32(blockHeader, 1);
  byte_order::PutBE32(blockHeader + 4, static_cast<uint32_t>(length));
  return true;
}

}  // namespace vestrel
