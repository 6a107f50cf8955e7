// The rollback journal of a batch of appends.
//
// Divisions: the journal's bytes; whether it fits the table; whether its
// writer is gone; rolling back; the journal's life in a batch.
//
// Layout, numbers little-endian:
//   0   8  "VSTJRNL1"
//   8   4  table length before the batch
//   12  4  offset of the batch's first record
//   16  4  tail length t (at most table length - first record offset)
//   20  4  writer's process id
//   24  1  writer's host name length (at most 64)
//   25  64 writer's host name, 0-padded
//   89  32 the table's header bytes before the batch
//   121 t  the tail: the table's bytes from the first record offset on
//   121+t 4 FNV-1a hash of every byte before it
// The journal is written whole through a temporary file and a rename, so a
// kill never leaves a part of one; the hash tells a damaged file.
#include "engine/dbf/dbf_journal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/services/error_codes.h"
#include "platform/file_io.h"
#include "platform/folder_entries.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"

namespace vestrel {
namespace {

constexpr char kMagic[8] = {'V', 'S', 'T', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kHostBytes = 64;
constexpr size_t kHeaderAt = 89;
constexpr size_t kTailAt = kHeaderAt + kDbfHeaderSize;
constexpr size_t kHashBytes = 4;
// A tail is less than one record (at most 65535 bytes) and an end mark.
constexpr size_t kMaxTail = 65536;

uint32_t Hash(const uint8_t* bytes, size_t count) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

std::string Encode(const JournalImage& image) {
  const size_t host = std::min(image.writer.host.size(), kHostBytes);
  std::vector<uint8_t> bytes(kTailAt + image.tail.size() + kHashBytes, 0);
  uint8_t* p = bytes.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  byte_order::PutLE32(p + 8, image.tableLength);
  byte_order::PutLE32(p + 12, image.firstRecordAt);
  byte_order::PutLE32(p + 16, static_cast<uint32_t>(image.tail.size()));
  byte_order::PutLE32(p + 20, image.writer.process);
  p[24] = static_cast<uint8_t>(host);
  std::memcpy(p + 25, image.writer.host.data(), host);
  std::memcpy(p + kHeaderAt, image.header, kDbfHeaderSize);
  if (!image.tail.empty()) std::memcpy(p + kTailAt, image.tail.data(), image.tail.size());
  const size_t hashed = bytes.size() - kHashBytes;
  byte_order::PutLE32(p + hashed, Hash(p, hashed));
  return std::string(reinterpret_cast<const char*>(p), bytes.size());
}

// The journal's bytes as an image; false when they are no journal at all.
bool Decode(std::string_view text, JournalImage* image) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  if (text.size() < kTailAt + kHashBytes || std::memcmp(p, kMagic, sizeof kMagic) != 0)
    return false;
  const size_t hashed = text.size() - kHashBytes;
  if (byte_order::GetLE32(p + hashed) != Hash(p, hashed)) return false;
  const uint32_t tail = byte_order::GetLE32(p + 16);
  if (tail != hashed - kTailAt || p[24] > kHostBytes) return false;
  image->tableLength = byte_order::GetLE32(p + 8);
  image->firstRecordAt = byte_order::GetLE32(p + 12);
  image->writer.process = byte_order::GetLE32(p + 20);
  image->writer.host.assign(reinterpret_cast<const char*>(p + 25), p[24]);
  std::memcpy(image->header, p + kHeaderAt, kDbfHeaderSize);
  image->tail.assign(p + kTailAt, p + kTailAt + tail);
  return image->tableLength >= image->firstRecordAt &&
         image->tableLength - image->firstRecordAt >= tail;
}

// ---- Whether it fits the table ----

// A journal is of this table when it was taken of a file of the same kind
// and layout (version byte, header and record length) and its first record
// lies on a record boundary. One that does not fit is not used: the table it
// was written for has been replaced since.
bool Fits(const JournalImage& image, const uint8_t* header) {
  if (image.header[kHdrVersion] != header[kHdrVersion] ||
      std::memcmp(image.header + kHdrHeaderLength, header + kHdrHeaderLength, 4) != 0) {
    return false;
  }
  const uint32_t headerLength = byte_order::GetLE16(header + kHdrHeaderLength);
  const uint32_t recordLength = byte_order::GetLE16(header + kHdrRecordLength);
  return recordLength > 0 && image.firstRecordAt >= headerLength &&
         (image.firstRecordAt - headerLength) % recordLength == 0;
}

// The bytes of the journal beside `table`: 0, kErrFileNotFound when there is
// none, kErrJournalUnfit for something that cannot be one, or the code of a
// failed read.
int32_t ReadJournalBytes(const DbfFile& table, std::string* bytes) {
  platform::FileKind kind = platform::FileKind::kRegular;
  const int32_t code =
      platform::ReadRegularFile(JournalPath(table), kTailAt + kMaxTail + kHashBytes, bytes, &kind);
  if (code == kErrFileNotFound || code == platform::kErrorPathNotFound) return kErrFileNotFound;
  if (code == kErrFileTooLarge || kind != platform::FileKind::kRegular) return kErrJournalUnfit;
  return code;
}

// The journal of `bytes` when it is one of the table whose header is `header`:
// 0, or kErrJournalUnfit.
int32_t ParseJournal(std::string_view bytes, const uint8_t* header, JournalImage* image) {
  return Decode(bytes, image) && Fits(*image, header) ? 0 : kErrJournalUnfit;
}

// The table's first 32 bytes as they are on disk now, quietly.
bool ReadHeader(DbfFile& table, uint8_t* header) {
  ++table.reportSuppress;
  const int32_t code = table.lastError;
  const bool read = table.DiskFile::Read(0, header, kDbfHeaderSize);
  table.lastError = code;
  --table.reportSuppress;
  return read;
}

// ---- Whether its writer is gone ----

// The table lock's region, tried once and held while it lives. A writer at
// work holds it (so does any program holding the table or one of its
// records); an object of this process that holds a range of it on the
// shared handle counts as holding it too.
class TableRegionTry {
 public:
  explicit TableRegionTry(DbfFile& table)
      : table_(table), offset_(table.fileLockBase), length_(table.fileLockLength) {
    taken_ = platform::LockRange(table.handle, offset_, length_) == 0;
  }
  ~TableRegionTry() {
    if (taken_) platform::UnlockRange(table_.handle, offset_, length_);
  }
  TableRegionTry(const TableRegionTry&) = delete;
  TableRegionTry& operator=(const TableRegionTry&) = delete;
  bool taken() const { return taken_; }

 private:
  DbfFile& table_;
  uint32_t offset_;
  uint32_t length_;
  bool taken_ = false;
};

// Where nothing is locked (a file system without locks, a table not
// shared): whether the writer may still be at work, by its identity. A
// writer of another machine cannot be looked for and counts as at work.
bool WriterMayBeRunning(const JournalImage& image) {
  const platform::ProcessIdentity self = platform::ThisProcess();
  if (image.writer.host != self.host) return true;
  return platform::ProcessRunning(image.writer.process);
}

}  // namespace

std::string JournalPath(const DbfFile& table) { return table.DiskName() + "-journal"; }

int64_t JournalledLength(const DbfFile& table, const uint8_t* header) {
  std::string bytes;
  JournalImage image;
  if (ReadJournalBytes(table, &bytes) != 0 || ParseJournal(bytes, header, &image) != 0) return -1;
  return image.tableLength;
}

JournalStatus TableJournalState(DbfFile& table) {
  JournalStatus status;
  std::string bytes;
  int32_t code = ReadJournalBytes(table, &bytes);
  if (code == kErrFileNotFound) return status;
  uint8_t header[kDbfHeaderSize];
  if (!ReadHeader(table, header)) std::memcpy(header, table.headerImage, kDbfHeaderSize);
  if (code == 0) code = ParseJournal(bytes, header, &status.image);
  if (code != 0) {
    status.state = JournalState::kUnfit;
    return status;
  }
  bool gone = false;
  if (table.lockingEnabled) {
    TableRegionTry region(table);
    gone = region.taken();
  } else {
    gone = !WriterMayBeRunning(status.image);
  }
  status.state = gone ? JournalState::kStale : JournalState::kInProgress;
  return status;
}

// ---- Rolling back ----

int32_t RemoveJournal(const DbfFile& table) {
  const std::string path = JournalPath(table);
  const int32_t code = platform::RemoveFile(path);
  if (code != 0 && code != kErrFileNotFound) return code;
  platform::SyncFolderOf(path);
  return 0;
}

int32_t RollBack(DbfFile& table, const JournalImage& image) {
  ++table.reportSuppress;
  const int32_t kept = table.lastError;
  auto step = [&]() -> int32_t {
    const int32_t size = table.DiskFile::FileSize();
    if (size < 0) return table.lastError;
    // The table only grows under a batch: a shorter file is not the one the
    // journal was written for.
    if (static_cast<uint32_t>(size) < image.tableLength) return kErrJournalUnfit;
    if (static_cast<uint32_t>(size) != image.tableLength) {
      if (int32_t code = table.CutBack(static_cast<int32_t>(image.tableLength))) return code;
    }
    if (!image.tail.empty() &&
        !table.Write(static_cast<int32_t>(image.firstRecordAt), image.tail.data(),
                     static_cast<int32_t>(image.tail.size()))) {
      return table.lastError;
    }
    if (!table.Write(0, image.header, kDbfHeaderSize)) return table.lastError;
    // On the disk before the journal goes: after a power failure the journal
    // may be gone, and then the table must be as it says.
    if (!table.DiskFile::Flush()) return table.lastError;
    return RemoveJournal(table);
  };
  const int32_t code = step();
  table.lastError = kept;
  --table.reportSuppress;
  return code;
}

int32_t RecoverJournal(DbfFile& table, bool tableLockHeld, bool* rolledBack) {
  if (rolledBack) *rolledBack = false;
  std::string bytes;
  int32_t code = ReadJournalBytes(table, &bytes);
  if (code == kErrFileNotFound) return 0;
  if (code != 0) return code;
  uint8_t header[kDbfHeaderSize];
  if (!ReadHeader(table, header)) return table.lastError != 0 ? table.lastError : kErrShortRead;
  JournalImage image;
  code = ParseJournal(bytes, header, &image);
  if (code != 0) return code;
  if (!tableLockHeld) {
    if (table.lockingEnabled) {
      TableRegionTry region(table);
      if (!region.taken()) return kErrLockConflict;
      const int32_t result = RollBack(table, image);
      if (rolledBack) *rolledBack = result == 0;
      return result;
    }
    if (WriterMayBeRunning(image)) return kErrLockConflict;
  }
  const int32_t result = RollBack(table, image);
  if (rolledBack) *rolledBack = result == 0;
  return result;
}

// ---- The journal's life in a batch ----

int32_t TakeJournalImage(DbfFile& table, int32_t count, JournalImage* image) {
  ++table.reportSuppress;
  const int32_t kept = table.lastError;
  const int32_t size = table.DiskFile::FileSize();
  int32_t code = size < 0 ? table.lastError : 0;
  const int64_t at = int64_t{table.headerLength} + int64_t{table.recordCount} * table.recordLength;
  if (code == 0 && (at > size || at > std::numeric_limits<int32_t>::max())) code = kErrShortRead;
  if (code == 0 && !table.DiskFile::Read(0, image->header, kDbfHeaderSize)) code = table.lastError;
  if (code == 0) {
    image->tableLength = static_cast<uint32_t>(size);
    image->firstRecordAt = static_cast<uint32_t>(at);
    // The bytes the batch writes over: its records and an end mark from the
    // old end on. Past them the file is not changed.
    const int64_t written = int64_t{count} * table.recordLength + 1;
    image->tail.resize(static_cast<size_t>(std::min<int64_t>(size - at, written)));
    if (!image->tail.empty() && !table.DiskFile::Read(static_cast<int32_t>(at), image->tail.data(),
                                                      static_cast<int32_t>(image->tail.size()))) {
      code = table.lastError;
    }
    // A tail is what is left of a record after the last whole one and
    // the end mark; more would be no table file this engine wrote.
    if (code == 0 && image->tail.size() > kMaxTail) code = kErrJournalUnfit;
    image->writer = platform::ThisProcess();
  }
  table.lastError = kept;
  --table.reportSuppress;
  return code;
}

int32_t WriteJournal(const DbfFile& table, const JournalImage& image) {
  platform::WholeFileOptions options;
  options.sync = true;
  return platform::ReplaceFileWhole(JournalPath(table), Encode(image), options);
}

}  // namespace vestrel
