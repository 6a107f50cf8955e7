#include "engine/dbf/memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/dbf/dbase3_memo_file.h"
#include "engine/dbf/dbase4_memo_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/fox_memo_file.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "engine/services/scope_exit.h"
#include "engine/services/text_routines.h"

namespace vestrel {

namespace {

constexpr uint8_t kSoft = 0x8D;
constexpr uint8_t kHard = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr int32_t kPiece = 32768;

// Releases the memo lock however the write ends; an exception raised by a
// report on the way out must not escape a destructor.
class MemoLockScope {
 public:
  explicit MemoLockScope(MemoFile& file) : file_(file) {}
  ~MemoLockScope() {
    if (!released_) {
      try {
        file_.Unlock();
      } catch (...) {
      }
    }
  }
  MemoLockScope(const MemoLockScope&) = delete;
  MemoLockScope& operator=(const MemoLockScope&) = delete;
  void Release() {
    released_ = true;
    file_.Unlock();
  }

 private:
  MemoFile& file_;
  bool released_ = false;
};

}  // namespace

std::string MemoFile::NameFor(const std::string& tableFileName, uint8_t versionByte) {
  std::string ext;
  switch (versionByte) {
    case kVersionDBase3Memo:
    case kVersionDBase4Memo:
      ext = "DBT";
      break;
    case kVersionVisualFoxPro:
    case kVersionFoxPro2Memo:
      ext = "FPT";
      break;
    default:
      return "";
  }
  // The case on disk is kept (names are compared upper-cased elsewhere).
  return DerivedFileName(tableFileName, ext);
}

MemoFile::MemoFile(DiskFile* owner, const std::string& tableFileName, uint8_t versionByte,
                   uint8_t openMode)
    : DiskFile(NameFor(tableFileName, versionByte), openMode),
      owner(owner),
      versionByte(versionByte) {}

MemoFile::~MemoFile() {
  try {
    MemoFile::Close();
  } catch (...) {
  }
}

void MemoFile::Start(int32_t tag) {
  if (!existedAtStart) {
    Fail(kErrFileNotFound, kSubOpenMemo);
    return;
  }
  if (OpenMemo()) kindTag = tag;
}

void MemoFile::ReportError(int32_t code, int32_t subcode, const char* text) {
  if (owner) {
    owner->ReportError(code, subcode, text);
  } else {
    DiskFile::ReportError(code, subcode, text);
  }
}

bool MemoFile::Close() {
  ClearText();
  return DiskFile::Close();
}

bool MemoFile::Fail(int32_t code, int32_t subcode, bool withPath) {
  lastError = code;
  if (reportSuppress <= 0) ReportError(code, subcode, withPath ? DiskName().c_str() : nullptr);
  return false;
}

bool MemoFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (offset < 0 || offset + count > std::numeric_limits<int32_t>::max()) {
    lastError = kErrShortRead;
    return false;
  }
  return Read(static_cast<int32_t>(offset), buffer, count);
}

bool MemoFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (offset < 0 || offset + count > std::numeric_limits<int32_t>::max()) {
    // Files beyond 2 GB are outside the design: refuse rather than wrap.
    return Fail(kErrMemoBlock, kSubMemoBlockHeader);
  }
  return Write(static_cast<int32_t>(offset), buffer, count);
}

// Kind defaults: the dBASE III kind keeps these.
bool MemoFile::FreeBlocks(int32_t) { return true; }
bool MemoFile::HasFreeList() const { return false; }
std::string_view MemoFile::GetTerminator() const { return {}; }
int32_t MemoFile::ReadBlockLength() { return 0; }
int32_t MemoFile::BlockHeaderSize() const { return 0; }
bool MemoFile::OpenMemo() { return Open(); }

// ---- Text buffer ----

std::string_view MemoFile::Text() const {
  if (textBuffer.empty()) return {};
  return std::string_view(reinterpret_cast<const char*>(TextData()), textLength);
}

void MemoFile::ClearText() {
  std::vector<uint8_t>().swap(textBuffer);
  textLength = 0;
  softBreaks.clear();
}

bool MemoFile::Reserve(int64_t length) {
  const int64_t needed = BlockHeaderSize() + length + 1;
  if (needed > kMaxMemoBuffer) return Fail(kErrMemoText, kSubMemoGrow, false);
  if (needed > static_cast<int64_t>(textBuffer.size())) {
    // A whole number of blocks, zero-filled beyond what is kept.
    textBuffer.resize(static_cast<size_t>((blockSize + needed) / blockSize * blockSize), 0);
  }
  return true;
}

bool MemoFile::EnsureCapacity(int32_t extra) {
  return Reserve(static_cast<int64_t>(textLength) + extra);
}

bool MemoFile::SetText(std::string_view text) {
  if (!Reserve(static_cast<int64_t>(text.size()))) return false;
  std::copy(text.begin(), text.end(), TextData());
  textLength = static_cast<int32_t>(text.size());
  std::fill(textBuffer.begin() + BlockHeaderSize() + textLength, textBuffer.end(), 0);
  softBreaks.clear();
  return true;
}

// ---- Measuring and reading ----

int32_t MemoFile::MemoLength(int32_t block) {
  const int32_t header = BlockHeaderSize();
  if (block <= 0) return header;
  const int64_t offset = static_cast<int64_t>(block) * blockSize;
  const int32_t size = FileSize();
  if (size < 0) return header;
  // A block number past the end of the file is a damaged field, not a memo.
  if (offset + std::max(header, 1) > size) {
    Fail(kErrMemoBlock, kSubMemoBlockHeader);
    return header;
  }
  if (header == 0) {
    // No block header: the memo runs to its first 0x1A, or to the end of
    // the file when it has none.
    std::vector<uint8_t> piece(kPiece);
    int64_t at = offset;
    int64_t count = 0;
    while (at < size) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kPiece, size - at));
      if (!ReadAt(at, piece.data(), want)) {
        if (lastError != kErrShortRead) return header;
      }
      const int32_t got = std::max(lastCount, 0);
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(piece.data(), 0x1A, got));
      if (end) return static_cast<int32_t>(count + (end - piece.data()));
      count += got;
      at += got;
      if (got < want) break;
    }
    lastError = 0;
    return static_cast<int32_t>(count);
  }
  std::memset(blockHeader, 0, sizeof blockHeader);
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(sizeof blockHeader, size - offset));
  if (!ReadAt(offset, blockHeader, want) && lastError != kErrShortRead) return header;
  lastError = 0;
  const int32_t length = ReadBlockLength();
  // The data must lie inside the file; a length that runs past its end
  // belongs to a damaged header.
  if (length < header || offset + length > size) {
    Fail(kErrMemoBlock, kSubMemoBlockHeader);
    return header;
  }
  return length;
}

int32_t MemoFile::MemoSize(int32_t block) { return MemoLength(block) - BlockHeaderSize(); }

int32_t MemoFile::OccupiedBlocks(int32_t block) {
  if (block <= 0) return 0;
  if (block == countedBlock) return blockCount;
  ++reportSuppress;
  const int32_t length = MemoLength(block);
  const bool valid = lastError == 0;
  --reportSuppress;
  if (!valid) return 0;
  // Without a block header at least one terminator byte follows the data.
  const int64_t used = static_cast<int64_t>(length) + (BlockHeaderSize() == 0 ? 1 : 0);
  return static_cast<int32_t>((used + blockSize - 1) / blockSize);
}

bool MemoFile::ReadMemo(int32_t block) {
  ClearText();
  currentBlock = block;
  blockCount = 0;
  countedBlock = block;
  if (block <= 0) return true;
  lastError = 0;
  const int32_t header = BlockHeaderSize();
  const int32_t length = MemoLength(block);
  if (lastError != 0) return false;
  if (!Reserve(length - header)) return false;
  blockCount = static_cast<int32_t>((static_cast<int64_t>(length) + blockSize - 1) / blockSize);
  if (!ReadAt(static_cast<int64_t>(block) * blockSize, textBuffer.data(), length)) {
    if (lastError == kErrShortRead) Fail(kErrMemoBlock, kSubMemoBlockHeader);
    ClearText();
    blockCount = 0;
    return false;
  }
  textLength = length - header;
  if (LineWidth >= 1) {
    uint8_t* text = TextData();
    std::replace(text, text + textLength, uint8_t{0}, static_cast<uint8_t>('~'));
    Wrap();
  }
  return true;
}

// A stored 0x8D is a character of the OEM code page, not a line end: only a
// 0x0D ends a stored line. The soft line ends inserted here are remembered,
// so that lines are found at them and WriteMemo takes out exactly these.
void MemoFile::Wrap() {
  softBreaks.clear();
  int32_t start = 0;
  while (start < textLength) {
    const uint8_t* text = TextData();
    const uint8_t* begin = text + start;
    const uint8_t* stop = text + textLength;
    const uint8_t* end = std::find(begin, stop, kHard);
    const int32_t lineLength = static_cast<int32_t>(end - begin);
    if (lineLength > LineWidth) {
      int32_t cut = LineWidth - 1;
      for (int32_t p = LineWidth - 1; p >= 1; --p) {
        if (begin[p] == ' ' || begin[p] == '-') {
          cut = p;
          break;
        }
      }
      // A text at the size limit stays unwrapped from here on: it is whole,
      // only its display lines are longer.
      if (BlockHeaderSize() + static_cast<int64_t>(textLength) + 2 + 1 > kMaxMemoBuffer) return;
      Reserve(static_cast<int64_t>(textLength) + 2);
      uint8_t* at = TextData() + start + cut + 1;
      std::memmove(at + 2, at, textLength - (start + cut + 1));
      at[0] = kSoft;
      at[1] = kLineFeed;
      softBreaks.push_back(start + cut + 1);
      textLength += 2;
      start += cut + 1 + 2;
      continue;
    }
    if (end == stop) return;
    start += lineLength + 1;
    if (start < textLength && TextData()[start] == kLineFeed) ++start;
  }
}

// ---- Writing ----

bool MemoFile::LockMemo() {
  bool locked = false;
  const uint32_t base = recordLockBase;
  switch (lockProtocol) {
    case 0:  // Default
    case 3:  // FoxLock
      locked = LockRegion(base - 1, 1);
      break;
    case 1:  // DB4Lock
      locked = LockRegion(base - 1, 2);
      break;
    case 2:  // ClipLock
      locked = LockRegion(base, 1);
      break;
    default:
      lastError = kErrLockingDisabled;
      break;
  }
  if (locked) return true;
  if (lastError == 0) lastError = kErrLockingDisabled;
  Fail(lastError, kSubLock);
  return false;
}

bool MemoFile::HoldsTerminator(const uint8_t* data, int32_t size) {
  const std::string_view terminator = GetTerminator();
  if (terminator.empty() || size <= 0 || !std::memchr(data, terminator[0], size)) return false;
  // The memo would end at that byte for every reader: refused, not cut.
  Fail(kErrMemoTerminator, kSubMemoWrite);
  return true;
}

bool MemoFile::WriteRun(const uint8_t* data, int32_t size) {
  const int32_t header = BlockHeaderSize();
  const std::string_view terminator = GetTerminator();
  struct Part {
    int64_t from;
    const uint8_t* bytes;
    int64_t length;
  };
  const Part parts[] = {
      {0, blockHeader, header},
      {header, data, size},
      {int64_t{header} + size, reinterpret_cast<const uint8_t*>(terminator.data()),
       static_cast<int64_t>(terminator.size())},
  };
  const int64_t total = static_cast<int64_t>(blockCount) * blockSize;
  const int64_t base = static_cast<int64_t>(currentBlock) * blockSize;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(total, kPiece)));
  for (int64_t at = 0; at < total;) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(kPiece, total - at));
    std::fill(piece.begin(), piece.begin() + count, 0);
    for (const Part& p : parts) {
      const int64_t from = std::max(at, p.from);
      const int64_t to = std::min(at + count, p.from + p.length);
      if (from < to) std::memcpy(piece.data() + (from - at), p.bytes + (from - p.from), to - from);
    }
    if (!WriteAt(base + at, piece.data(), count)) return false;
    at += count;
  }
  return true;
}

void MemoFile::FreeOldRun(int32_t oldBlock) {
  if (oldBlock <= 0 || oldBlock == currentBlock) return;
  ++reportSuppress;
  FreeBlocks(oldBlock);
  --reportSuppress;
  lastError = 0;
}

void MemoFile::ReleaseBlocks(int32_t block) {
  if (block <= 0 || !HasFreeList()) return;
  ++reportSuppress;
  ScopeExit quiet([this] {
    --reportSuppress;
    lastError = 0;
  });
  if (lockingEnabled && !LockMemo()) return;
  MemoLockScope lock(*this);
  FreeBlocks(block);
  if (countedBlock == block) countedBlock = 0;
  lock.Release();
}

int32_t MemoFile::WriteMemo(int32_t block) {
  if (!textBuffer.empty() && HoldsTerminator(TextData(), textLength)) return block;
  if (lockingEnabled && !LockMemo()) return block;
  MemoLockScope lock(*this);

  // The soft line ends of this object go; every other byte, 0x8D included,
  // is the user's text.
  if (!textBuffer.empty() && !softBreaks.empty()) {
    uint8_t* text = TextData();
    int32_t out = 0;
    size_t soft = 0;
    for (int32_t i = 0; i < textLength; ++i) {
      while (soft < softBreaks.size() && softBreaks[soft] < i) ++soft;
      if (soft < softBreaks.size() && softBreaks[soft] == i && text[i] == kSoft) {
        if (i + 1 < textLength && text[i + 1] == kLineFeed) ++i;
        continue;
      }
      text[out++] = text[i];
    }
    // The test lets gcc see that the range is never negative (-Wstringop-overflow).
    if (out < textLength) std::fill(text + out, text + textLength, 0);
    textLength = out;
  }
  softBreaks.clear();

  if (textLength == 0) {
    currentBlock = 0;
    blockCount = 0;
    countedBlock = 0;
    ClearText();
    lock.Release();
    return 0;
  }

  currentBlock = block;
  if (!PrepareBlocks(textLength)) {
    currentBlock = block;
    return block;
  }
  countedBlock = currentBlock;
  if (!WriteRun(TextData(), textLength)) {
    // The old memo is still whole where it was: the field keeps it.
    currentBlock = block;
    countedBlock = 0;
    return block;
  }
  FreeOldRun(block);
  lock.Release();
  return currentBlock;
}

// ---- Lines ----

bool MemoFile::IsSoftBreak(int32_t at) const {
  return std::binary_search(softBreaks.begin(), softBreaks.end(), at);
}

bool MemoFile::FindLine(int32_t n, int32_t* start, int32_t* end, int32_t* next) const {
  if (n < 1 || textBuffer.empty()) return false;
  const uint8_t* text = TextData();
  size_t soft = 0;  // the first soft line end at or after `at`
  int32_t at = 0;
  for (int32_t line = 1; at < textLength; ++line) {
    while (soft < softBreaks.size() && softBreaks[soft] < at) ++soft;
    const int32_t nextSoft = soft < softBreaks.size() ? softBreaks[soft] : textLength;
    int32_t stop = at;
    while (stop < nextSoft && text[stop] != 0x00 && text[stop] != kHard) ++stop;
    int32_t after = stop;
    if (after < textLength) {
      const uint8_t c = text[after++];
      if (c != 0x00 && after < textLength && text[after] == kLineFeed) ++after;
    }
    if (line == n) {
      *start = at;
      *end = stop;
      *next = after;
      return true;
    }
    at = after;
  }
  return false;
}

int32_t MemoFile::LineCount() const {
  int32_t count = 0;
  int32_t start = 0, end = 0, next = 0;
  while (FindLine(count + 1, &start, &end, &next)) ++count;
  return count;
}

std::string MemoFile::GetLine(int32_t n) const {
  int32_t start = 0, end = 0, next = 0;
  if (!FindLine(n, &start, &end, &next)) return "";
  const uint8_t* text = TextData();
  // A line feed before the line end goes too; a 0x8D is a letter and stays.
  while (end > start && text[end - 1] == kLineFeed) --end;
  return std::string(reinterpret_cast<const char*>(text + start), end - start);
}

bool MemoFile::InsertLine(int32_t n, std::string_view text, int lineEnd) {
  if (n < -1) return Fail(kErrMemoText, kSubMemoInsertLine, false);
  std::string line(text);
  if (lineEnd == kHardLineEnd) line += "\x0D\x0A";
  if (lineEnd == kSoftLineEnd) line += "\x8D\x0A";
  if (!EnsureCapacity(static_cast<int32_t>(line.size()))) return false;
  int32_t at = textLength;
  int32_t start = 0, end = 0, next = 0;
  if (n >= 1 && FindLine(n, &start, &end, &next)) at = start;
  uint8_t* data = TextData();
  std::memmove(data + at + line.size(), data + at, textLength - at);
  std::memcpy(data + at, line.data(), line.size());
  textLength += static_cast<int32_t>(line.size());
  const int32_t grown = static_cast<int32_t>(line.size());
  for (int32_t& soft : softBreaks) {
    if (soft >= at) soft += grown;
  }
  if (lineEnd == kSoftLineEnd) {
    const int32_t soft = at + static_cast<int32_t>(text.size());
    softBreaks.insert(std::lower_bound(softBreaks.begin(), softBreaks.end(), soft), soft);
  }
  return true;
}

// ---- Binary data ----

bool MemoFile::ReadBinary(void* buffer, int32_t block, int32_t* size) {
  if (*size <= 0) return true;
  currentBlock = block;
  blockCount = 0;
  countedBlock = block;
  if (block <= 0) {
    *size = 0;
    static_cast<uint8_t*>(buffer)[0] = 0;
    return true;
  }
  lastError = 0;
  const int32_t header = BlockHeaderSize();
  const int32_t available = MemoLength(block) - header;
  if (lastError != 0) {
    *size = 0;
    return false;
  }
  *size = std::min(*size, available);
  blockCount =
      static_cast<int32_t>((static_cast<int64_t>(header) + *size + blockSize - 1) / blockSize);
  int64_t at = static_cast<int64_t>(block) * blockSize + header;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (int32_t done = 0; done < *size;) {
    const int32_t piece = std::min(kPiece, *size - done);
    if (!ReadAt(at + done, out + done, piece)) {
      *size = done;
      return false;
    }
    done += piece;
  }
  return true;
}

int32_t MemoFile::WriteBinary(const void* buffer, int32_t* block, int32_t size) {
  if (size <= 0 && *block <= 0) return 0;
  if (size < 0) size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  if (HoldsTerminator(data, size)) return 0;
  if (lockingEnabled && !LockMemo()) return 0;
  MemoLockScope lock(*this);
  const int32_t old = *block;
  currentBlock = old;
  if (!PrepareBlocks(size)) {
    currentBlock = old;
    return 0;
  }
  countedBlock = currentBlock;
  if (!WriteRun(data, size)) {
    currentBlock = old;
    countedBlock = 0;
    return 0;
  }
  FreeOldRun(old);
  *block = currentBlock;
  lock.Release();
  return currentBlock;
}

// ---- Factory ----

std::unique_ptr<MemoFile> OpenMemoFileFor(DiskFile* owner, const std::string& tableFileName,
                                          uint8_t versionByte, uint8_t openMode) {
  switch (versionByte) {
    case kVersionDBase3Memo:
      return std::make_unique<Dbase3MemoFile>(owner, tableFileName, versionByte, openMode);
    case kVersionDBase4Memo:
      return std::make_unique<Dbase4MemoFile>(owner, tableFileName, versionByte, openMode);
    case kVersionVisualFoxPro:
    case kVersionFoxPro2Memo:
      return std::make_unique<FoxMemoFile>(owner, tableFileName, versionByte, openMode);
    default:
      return nullptr;
  }
}

}  // namespace vestrel
