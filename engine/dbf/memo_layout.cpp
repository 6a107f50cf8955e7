#include "engine/dbf/memo_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/dbf_numbers.h"

namespace vestrel {
namespace {

// The dBASE IV block sizes that a memo file of any program holds (as the
// engine's dBASE IV memo file accepts them).
constexpr uint32_t kMinDbase4Block = 32;
constexpr uint32_t kMaxDbase4Block = 65536;
// Field bytes as the number accessors read them: at most this many.
constexpr size_t kNumberReadLength = 31;
// The pieces in which a dBASE III memo is searched for its end mark.
constexpr int32_t kScanPiece = 64 * 1024;

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

int32_t ReadPadded(platform::Handle file, int64_t offset, uint8_t* buffer, int32_t count) {
  std::memset(buffer, 0, static_cast<size_t>(count));
  if (offset < 0 || offset + count > UINT32_MAX) return 0;
  uint32_t done = 0;
  return platform::ReadAt(file, static_cast<uint32_t>(offset), buffer, static_cast<uint32_t>(count),
                          &done);
}

MemoReader ReaderOf(platform::Handle file) {
  return [file](int64_t offset, uint8_t* buffer, int32_t count) {
    return ReadPadded(file, offset, buffer, count);
  };
}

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

bool IsMemoField(uint8_t versionByte, char type) {
  if (versionByte == kVersionVisualFoxPro) return type == 'M' || type == 'G';
  return type == 'M' || type == 'B' || type == 'G';
}

bool ReadMemoBlock(uint8_t versionByte, const uint8_t* bytes, uint8_t width, int64_t* block) {
  *block = 0;
  if (versionByte == kVersionVisualFoxPro) {
    if (width < 4) return width == 0;
    const auto value = static_cast<int32_t>(byte_order::GetLE32(bytes));
    *block = value;
    return value >= 0;
  }
  const auto* text = reinterpret_cast<const char*>(bytes);
  std::string_view digits(text, strnlen(text, width));
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (digits.empty()) return true;
  long double value = 0;
  if (!ParseDbfNumber(digits.substr(0, kNumberReadLength), &value) || value < 0 ||
      value >= 2147483648.0L || std::floor(value) != value) {
    return false;
  }
  *block = static_cast<int64_t>(value);
  return true;
}

void WriteMemoBlock(uint8_t versionByte, int64_t block, uint8_t* bytes, uint8_t width) {
  if (versionByte == kVersionVisualFoxPro) {
    if (width >= 4) byte_order::PutLE32(bytes, static_cast<uint32_t>(block));
    return;
  }
  const std::string text = block > 0 ? std::to_string(block) : std::string();
  std::memset(bytes, ' ', width);
  if (text.size() <= width) std::memcpy(bytes + width - text.size(), text.data(), text.size());
}

int32_t ReadMemoHeader(platform::Handle file, MemoKind kind, MemoHeader* header,
                       std::vector<uint8_t>* bytes) {
  *header = MemoHeader{};
  header->kind = kind;
  std::vector<uint8_t> own(kMemoHeaderBytes);
  std::vector<uint8_t>& h = bytes ? *bytes : own;
  h.assign(kMemoHeaderBytes, 0);
  if (int32_t code = ReadPadded(file, 0, h.data(), kMemoHeaderBytes)) return code;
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
        return 0;
      }
      header->blockSize = static_cast<int32_t>(size);
      break;
    }
    case MemoKind::kFox: {
      const uint16_t size = byte_order::GetBE16(h.data() + 6);
      header->nextFree = byte_order::GetBE32(h.data());
      if (size == 0) {
        header->problem = "the memo file's block size is 0";
        return 0;
      }
      header->blockSize = size;
      header->firstBlock = CeilDiv(kMemoHeaderBytes, size);
      break;
    }
    case MemoKind::kNone:
      header->problem = "the table has no memo file";
      break;
  }
  return 0;
}

int32_t FindMemo(const MemoReader& read, const MemoHeader& header, int64_t size, int64_t block,
                 MemoPlace* place) {
  *place = MemoPlace{};
  using Status = MemoPlace::Status;
  const int64_t start = block * header.blockSize;
  place->start = start;
  if (start >= size) {
    place->status = Status::kPastEnd;
    return 0;
  }
  if (header.kind == MemoKind::kDbase3) {
    std::vector<uint8_t> piece(kScanPiece);
    for (int64_t at = start; at < size;) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kScanPiece, size - at));
      if (int32_t code = read(at, piece.data(), want)) return code;
      const auto* mark = static_cast<const uint8_t*>(std::memchr(piece.data(), 0x1A, want));
      if (mark) {
        place->dataLength = at - start + (mark - piece.data());
        place->usedBytes = place->dataLength + 1;
        return 0;
      }
      at += want;
    }
    place->status = Status::kNoEndMark;
    place->dataLength = size - start;
    place->usedBytes = place->dataLength;
    return 0;
  }
  uint8_t blockHeader[8];
  if (int32_t code = read(start, blockHeader, sizeof blockHeader)) return code;
  place->dataOffset = 8;
  if (header.kind == MemoKind::kDbase4) {
    const int64_t length = byte_order::GetLE32(blockHeader + 4);
    if (blockHeader[0] != 0xFF || blockHeader[1] != 0xFF || length < 8) {
      place->status = Status::kNoHeader;
      return 0;
    }
    place->dataLength = length - 8;
  } else {
    place->foxType = byte_order::GetBE32(blockHeader);
    if (place->foxType > 1) {
      place->status = Status::kNoHeader;
      return 0;
    }
    place->dataLength = byte_order::GetBE32(blockHeader + 4);
  }
  place->usedBytes = 8 + place->dataLength;
  if (start + place->usedBytes > size) place->status = Status::kRunsPastEnd;
  return 0;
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
      if (length > 0) std::memcpy(p, data, length);
      p[length] = 0x1A;
      p[length + 1] = 0x1A;
      break;
    case MemoKind::kDbase4:
      p[0] = 0xFF;
      p[1] = 0xFF;
      byte_order::PutLE16(p + 2, 8);
      byte_order::PutLE32(p + 4, static_cast<uint32_t>(dataLength + 8));
      if (length > 0) std::memcpy(p + 8, data, length);
      break;
    case MemoKind::kFox:
      byte_order::PutBE32(p, foxType);
      byte_order::PutBE32(p + 4, static_cast<uint32_t>(dataLength));
      if (length > 0) std::memcpy(p + 8, data, length);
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
