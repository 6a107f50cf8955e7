#include "engine/dbf/dbase3_memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/dbf/byte_order.h"
#include "engine/services/error_codes.h"

namespace vestrel {

Dbase3MemoFile::Dbase3MemoFile(DiskFile* owner, const std::string& tableFileName,
                               uint8_t versionByte, uint8_t openMode)
    : MemoFile(owner, tableFileName, versionByte, openMode) {
  Start(kKindDbtMemo);
}

std::string_view Dbase3MemoFile::GetTerminator() const { return "\x1A\x1A"; }

bool Dbase3MemoFile::PrepareBlocks(int32_t length) {
  const int64_t needed = (static_cast<int64_t>(length) + 2 + blockSize - 1) / blockSize;
  std::memset(blockHeader, 0, sizeof blockHeader);
  if (currentBlock > 0 && OccupiedBlocks(currentBlock) >= needed) {
    blockCount = static_cast<int32_t>(needed);
    return true;
  }
  uint8_t header[32] = {};
  if (!ReadAt(0, header, sizeof header) && lastError != kErrShortRead) return false;
  lastError = 0;
  const int32_t size = FileSize();
  if (size < 0) return false;
  // A next-free block behind the last whole block of the file is out of
  // date: a memo there would go over others, so it goes after the end.
  int64_t block = std::max<int64_t>(byte_order::GetLE32(header), 1);
  if (block < size / blockSize) block = (static_cast<int64_t>(size) + blockSize - 1) / blockSize;
  const int64_t next = block + needed;
  if (next * blockSize > std::numeric_limits<int32_t>::max()) {
    return Fail(kErrMemoBlock, kSubMemoBlockHeader);
  }
  byte_order::PutLE32(header, static_cast<uint32_t>(next));
  if (!WriteAt(0, header, sizeof header)) return false;
  currentBlock = static_cast<int32_t>(block);
  blockCount = static_cast<int32_t>(needed);
  return true;
}

}  // namespace vestrel
