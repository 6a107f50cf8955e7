#include "engine/dbf/memo_layout.h"

#include <algorithm>
#include <cstring>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/services/disk_file.h"
#include "engine/services/error_codes.h"

namespace vestrel {
namespace {

// The dBASE IV block sizes that a memo file of any program holds (as the
// engine's dBASE IV memo file accepts them).
constexpr uint32_t kMinDbase4Block = 32;
constexpr uint32_t kMaxDbase4Block = 65536;
// The pieces in which a dBASE III memo is searched for its end mark.
constexpr int32_t kScanPiece = 64 * 1024;

// Reads `count` bytes at `offset`; bytes past the end of the file read as
// zeros. False when the read fails otherwise.
bool ReadPadded(DiskFile& file, int64_t offset, uint8_t* buffer, int32_t count) {
  std::memset(buffer, 0, static_cast<size_t>(count));
  if (offset > INT32_MAX) return true;
  // Whether the file reports or not, lastError tells.
  file.Read(static_cast<int32_t>(offset), buffer, count);
  if (file.lastError == 0) return true;
  if (file.lastError != kErrShortRead) return false;
  file.lastError = 0;
  const int32_t got = std::max(file.lastCount, 0);
  std::memset(buffer + got, 0, static_cast<size_t>(count - got));
  return true;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

MemoKind MemoKindOf(uint8_t versionByte) {
  switch (versionByte) {
    case kVersionDBase3Memo:
      return MemoKind::kDbase3;
    case kVersionDBase4Memo:
      return MemoKind::kDbase4;
    case kVersionFoxPro2Memo:
    case kVersionVisualFoxPro:
      return MemoKind::kFox;
    default:
      return MemoKind::kNone;
  }
}

bool ReadMemoHeader(DiskFile& file, MemoKind kind, MemoHeader* header,
                    std::vector<uint8_t>* bytes) {
  *header = MemoHeader{};
  header->kind = kind;
  std::vector<uint8_t> own(kMemoHeaderBytes);
  std::vector<uint8_t>& h = bytes ? *bytes : own;
  h.assign(kMemoHeaderBytes, 0);
  if (!ReadPadded(file, 0, h.data(), kMemoHeaderBytes)) return false;
  switch (kind) {
    case MemoKind::kDbase3:
      header->blockSize = 512;
      header->nextFree = byte_order::GetLE32(h.data());
      break;
    case MemoKind::kDbase4: {
      const uint32_t size = byte_order::GetLE32(h.data() + 20);
      header->nextFree = byte_order::GetLE32(h.data());
      if (size < kMinDbase4Block || size > kMaxDbase4Block) {
        header->problem = "the memo file's block size " + std::to_string(size) +
                          " cannot be (it must be 32 to 65536 bytes)";
        return true;
      }
      header->blockSize = static_cast<int32_t>(size);
      break;
    }
    case MemoKind::kFox: {
      const uint16_t size = byte_order::GetBE16(h.data() + 6);
      header->nextFree = byte_order::GetBE32(h.data());
      if (size == 0) {
        header->problem = "the memo file's block size is 0";
        return true;
      }
      header->blockSize = size;
      header->firstBlock = CeilDiv(kMemoHeaderBytes, size);
      break;
    }
    case MemoKind::kNone:
      header->problem = "the table has no memo file";
      break;
  }
  return true;
}

bool FindMemo(DiskFile& file, const MemoHeader& header, int64_t size, int64_t block,
              MemoPlace* place) {
  *place = MemoPlace{};
  using Status = MemoPlace::Status;
  const int64_t start = block * header.blockSize;
  place->start = start;
  if (start >= size) {
    place->status = Status::kPastEnd;
    return true;
  }
  if (header.kind == MemoKind::kDbase3) {
    std::vector<uint8_t> piece(kScanPiece);
    for (int64_t at = start; at < size;) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kScanPiece, size - at));
      if (!ReadPadded(file, at, piece.data(), want)) return false;
      const auto* mark = static_cast<const uint8_t*>(std::memchr(piece.data(), 0x1A, want));
      if (mark) {
        place->dataLength = at - start + (mark - piece.data());
        place->usedBytes = place->dataLength + 1;
        return true;
      }
      at += want;
    }
    place->status = Status::kNoEndMark;
    place->dataLength = size - start;
    place->usedBytes = place->dataLength;
    return true;
  }
  uint8_t blockHeader[8];
  if (!ReadPadded(file, start, blockHeader, sizeof blockHeader)) return false;
  place->dataOffset = 8;
  if (header.kind == MemoKind::kDbase4) {
    const int64_t length = byte_order::GetLE32(blockHeader + 4);
    if (blockHeader[0] != 0xFF || blockHeader[1] != 0xFF || length < 8) {
      place->status = Status::kNoHeader;
      return true;
    }
    place->dataLength = length - 8;
  } else {
    place->foxType = byte_order::GetBE32(blockHeader);
    if (place->foxType > 1) {
      place->status = Status::kNoHeader;
      return true;
    }
    place->dataLength = byte_order::GetBE32(blockHeader + 4);
  }
  place->usedBytes = 8 + place->dataLength;
  if (start + place->usedBytes > size) place->status = Status::kRunsPastEnd;
  return true;
}

int64_t BlocksGiven(const MemoHeader& header, const MemoPlace& place) {
  const int64_t bs = header.blockSize;
  if (header.kind == MemoKind::kDbase3)
    return std::max<int64_t>(1, CeilDiv(place.usedBytes + 1, bs));
  return place.usedBytes / bs + 1;
}

int64_t BlocksFor(const MemoHeader& header, int64_t dataLength) {
  const int64_t used = dataLength + (header.kind == MemoKind::kDbase3 ? 2 : 8);
  return std::max<int64_t>(1, CeilDiv(used, header.blockSize));
}

void AppendMemo(const MemoHeader& header, const uint8_t* data, int64_t dataLength, uint32_t foxType,
                std::vector<uint8_t>* out) {
  const size_t from = out->size();
  const size_t total = static_cast<size_t>(BlocksFor(header, dataLength) * header.blockSize);
  out->resize(from + total, 0);
  uint8_t* p = out->data() + from;
  const size_t length = static_cast<size_t>(dataLength);
  switch (header.kind) {
    case MemoKind::kDbase3:
      std::memcpy(p, data, length);
      p[length] = 0x1A;
      p[length + 1] = 0x1A;
      break;
    case MemoKind::kDbase4:
      p[0] = 0xFF;
      p[1] = 0xFF;
      byte_order::PutLE16(p + 2, 8);
      byte_order::PutLE32(p + 4, static_cast<uint32_t>(dataLength + 8));
      std::memcpy(p + 8, data, length);
      break;
    case MemoKind::kFox:
      byte_order::PutBE32(p, foxType);
      byte_order::PutBE32(p + 4, static_cast<uint32_t>(dataLength));
      std::memcpy(p + 8, data, length);
      break;
    case MemoKind::kNone:
      break;
  }
}

void SetNextFree(MemoKind kind, int64_t block, uint8_t* headerBytes) {
  if (kind == MemoKind::kFox) {
    byte_order::PutBE32(headerBytes, static_cast<uint32_t>(block));
  } else {
    byte_order::PutLE32(headerBytes, static_cast<uint32_t>(block));
  }
}

}  // namespace vestrel
