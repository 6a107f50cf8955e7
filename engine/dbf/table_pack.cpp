// Compacting, in the order it runs: settle a compacting cut off before, take
// the table and its memo file exclusively, plan (count the deleted records,
// measure every memo that stays: each must read whole, or nothing is done),
// ask, write the new pair beside the old one and sync it, link the backups,
// commit the switch and do it.
#include "engine/dbf/table_pack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/memo_layout.h"
#include "engine/dbf/pack_switch.h"
#include "engine/dbf/table_backup.h"
#include "engine/services/dates.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "platform/file_io.h"
#include "platform/folder_entries.h"
#include "platform/os_error.h"

namespace vestrel {
namespace {

constexpr uint8_t kExclusive = platform::kAccessReadWrite | platform::kShareExclusive;
// Reads and writes move pieces of about this size.
constexpr size_t kPiece = 1 << 20;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() {
    if (handle != platform::kNoHandle) platform::CloseFile(handle);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  platform::Handle handle = platform::kNoHandle;
};

// Exactly `count` bytes at `offset`: 0, 221 when the file ends before, or
// the code of the failed read.
int32_t ReadExact(platform::Handle file, int64_t offset, uint8_t* buffer, size_t count) {
  if (offset < 0 || offset + static_cast<int64_t>(count) > UINT32_MAX) return kErrFileTooLarge;
  uint32_t done = 0;
  const int32_t code = platform::ReadAt(file, static_cast<uint32_t>(offset), buffer,
                                        static_cast<uint32_t>(count), &done);
  if (code != 0) return code;
  return done == count ? 0 : kErrShortRead;
}

int32_t FileSize(platform::Handle file, int64_t* size) { return platform::GetFileSize(file, size); }

// Reads of the old memo file through a window of a piece: the memos of the
// records, in the order of the records, mostly follow one another in the
// file, so most of them need no call of their own. Bytes past the end of
// the file read as zeros.
class WindowReader {
 public:
  explicit WindowReader(platform::Handle file) : file_(file), window_(kPiece) {}

  int32_t Read(int64_t offset, uint8_t* buffer, int32_t count) {
    if (count > static_cast<int32_t>(window_.size()))
      return ReadPadded(file_, offset, buffer, count);
    if (start_ < 0 || offset < start_ ||
        offset + count > start_ + static_cast<int64_t>(window_.size())) {
      if (int32_t code =
              ReadPadded(file_, offset, window_.data(), static_cast<int32_t>(window_.size()))) {
        start_ = -1;
        return code;
      }
      start_ = offset;
    }
    std::memcpy(buffer, window_.data() + (offset - start_), static_cast<size_t>(count));
    return 0;
  }
  MemoReader AsMemoReader() {
    return [this](int64_t offset, uint8_t* buffer, int32_t count) {
      return Read(offset, buffer, count);
    };
  }

 private:
  platform::Handle file_;
  std::vector<uint8_t> window_;
  int64_t start_ = -1;
};

// A new file written front to back in pieces.
class Output {
 public:
  explicit Output(platform::Handle file) : file_(file) { buffer_.reserve(kPiece * 2); }

  std::vector<uint8_t>& buffer() { return buffer_; }
  // Writes out what is buffered once it is a piece or more.
  int32_t Drain() { return buffer_.size() >= kPiece ? Flush() : 0; }
  int32_t Flush() {
    if (buffer_.empty()) return 0;
    if (offset_ + buffer_.size() > UINT32_MAX) return kErrFileTooLarge;
    uint32_t done = 0;
    const int32_t code = platform::WriteAt(file_, static_cast<uint32_t>(offset_), buffer_.data(),
                                           static_cast<uint32_t>(buffer_.size()), &done);
    if (code != 0) return code;
    // The disk takes the piece while the next one is made: the sync before
    // the switch then waits for the last pieces only.
    platform::StartWriteBack(file_, offset_, buffer_.size());
    offset_ += buffer_.size();
    buffer_.clear();
    return 0;
  }

 private:
  platform::Handle file_;
  uint64_t offset_ = 0;
  std::vector<uint8_t> buffer_;
};

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  platform::FileAttributes attributes;
  return platform::GetAttributes(path, &attributes) == 0 && attributes.exists;
}

// A memo that stays: where its record points now, where its data lies in
// the old memo file, and the block it takes in the new one.
struct MemoCopy {
  int64_t block;
  int32_t record;
  int32_t field;  // index into the field table
  int64_t dataAt = 0;
  int64_t length = 0;
  uint32_t foxType = 1;
  int64_t newBlock = 0;
};

// The files a compacting writes before its switch: removed again unless the
// switch was committed.
class WrittenFiles {
 public:
  ~WrittenFiles() {
    if (!committed) RemovePackFiles(renames);
  }
  PackRenames renames;
  bool committed = false;
};

class Packer {
 public:
  Packer(const std::string& tablePath, const PackOptions& options, PackOutcome* out)
      : tablePath_(tablePath), options_(options), out_(*out) {}

  void Run() {
    out_.file = tablePath_;
    if (!OpenTable() || !OpenMemo() || !Plan()) return;
    if (out_.plan.NothingToFree()) return;
    if (options_.confirm && !options_.confirm(out_.plan)) {
      out_.cancelled = true;
      return;
    }
    WrittenFiles written;
    if (!WriteTable(&written) || !Sync() || !MakeBackups(&written)) return;
    if (int32_t code = CommitSwitch(tablePath_, written.renames)) {
      Fail(code, PackJournalPath(tablePath_));
      return;
    }
    written.committed = true;
    if (int32_t code = FinishSwitch(tablePath_, written.renames, &out_.backupLost)) {
      out_.committed = true;
      Fail(code, tablePath_);
      return;
    }
    if (out_.backupLost) out_.tableBackup = out_.memoBackup = "";
    out_.packed = true;
  }

 private:
  bool Fail(int32_t code, const std::string& file, std::string why = "", int32_t record = 0) {
    out_.code = code;
    out_.file = file;
    out_.why = std::move(why);
    out_.record = record;
    return false;
  }

  // ---------------------------------------------------------------- the table

  bool OpenTable() {
    if (int32_t code = platform::OpenFile(tablePath_, kExclusive, &table_.handle)) {
      return Fail(code, tablePath_);
    }
    if (int32_t code = FileSize(table_.handle, &tableSize_)) return Fail(code, tablePath_);
    header_.assign(kDbfHeaderSize, 0);
    if (ReadExact(table_.handle, 0, header_.data(), kDbfHeaderSize) != 0) {
      return Fail(kErrTableSetup, tablePath_, "it is shorter than a table's header");
    }
    version_ = header_[kHdrVersion];
    if (!IsAcceptedVersion(version_)) return Fail(kErrNotATable, tablePath_);
    headerLength_ = byte_order::GetLE16(header_.data() + kHdrHeaderLength);
    recordLength_ = byte_order::GetLE16(header_.data() + kHdrRecordLength);
    const auto fixedPart = static_cast<int32_t>(HeaderLength(0, version_));
    if (headerLength_ < fixedPart || recordLength_ == 0 || tableSize_ < headerLength_) {
      return Fail(kErrTableSetup, tablePath_, "its header does not fit the file");
    }
    header_.resize(static_cast<size_t>(headerLength_) + 1, 0);
    const int32_t code = ReadExact(table_.handle, 0, header_.data(), header_.size());
    if (code != 0 && code != kErrShortRead) return Fail(code, tablePath_);
    if (headerLength_ > fixedPart) {
      // The field area as the table's open reads it.
      const auto areaEnd = header_.begin() + kDbfHeaderSize + (headerLength_ - fixedPart + 1);
      const std::vector<uint8_t> area(header_.begin() + kDbfHeaderSize, areaEnd);
      if (!ParseFields(area, recordLength_, &fields_)) {
        return Fail(kErrTableSetup, tablePath_, "its field descriptors do not fit its records");
      }
    }
    header_.resize(static_cast<size_t>(headerLength_));
    records_ = static_cast<int32_t>((tableSize_ - headerLength_) / recordLength_);
    // A batch of appends that was cut off holds records that do not count:
    // the next open for writing takes them back, not this.
    if (Exists(tablePath_ + "-journal")) {
      return Fail(kErrLockConflict, tablePath_ + "-journal");
    }
    return true;
  }

  bool OpenMemo() {
    const MemoKind kind = MemoKindOf(version_);
    bool hasMemoField = false;
    for (const FieldDescriptor& f : fields_) hasMemoField |= IsMemoField(version_, f.type);
    const std::string wanted = MemoFile::NameFor(tablePath_, version_);
    memoPath_ = wanted.empty() ? std::string() : platform::FindOnDisk(wanted);
    bool expected = HasMemoFile(version_, header_[kHdrFlags]);
    // Some writers leave the memo flag of a Visual FoxPro table clear though
    // its memo fields point into the memo file beside it.
    if (!expected && kind == MemoKind::kFox && hasMemoField && Exists(memoPath_)) expected = true;
    if (!expected) return true;
    if (!Exists(memoPath_)) return Fail(kErrFileNotFound, memoPath_);
    if (int32_t code = platform::OpenFile(memoPath_, kExclusive, &memo_.handle)) {
      return Fail(code, memoPath_);
    }
    if (int32_t code = FileSize(memo_.handle, &memoSize_)) return Fail(code, memoPath_);
    if (int32_t code = ReadMemoHeader(memo_.handle, kind, &memoHeader_)) {
      return Fail(code, memoPath_);
    }
    if (!memoHeader_.problem.empty()) return Fail(kErrMemoBlock, memoPath_, memoHeader_.problem);
    window_ = std::make_unique<WindowReader>(memo_.handle);
    memoReader_ = window_->AsMemoReader();
    out_.plan.hasMemo = true;
    return true;
  }

  // ---------------------------------------------------------------- the plan

  // Runs `each` on every record, read in pieces; false after a failed read.
  template <typename Each>
  bool ForEachRecord(Each&& each) {
    const int32_t perPiece = std::max<int32_t>(1, static_cast<int32_t>(kPiece) / recordLength_);
    std::vector<uint8_t> piece(static_cast<size_t>(perPiece) * recordLength_);
    for (int32_t first = 1; first <= records_; first += perPiece) {
      const int32_t count = std::min(perPiece, records_ - first + 1);
      const int64_t at = headerLength_ + static_cast<int64_t>(first - 1) * recordLength_;
      const size_t bytes = static_cast<size_t>(count) * recordLength_;
      if (int32_t code = ReadExact(table_.handle, at, piece.data(), bytes)) {
        return Fail(code, tablePath_);
      }
      for (int32_t i = 0; i < count; ++i) {
        if (!each(first + i, piece.data() + static_cast<size_t>(i) * recordLength_)) return false;
      }
    }
    return true;
  }

  bool Plan() {
    PackPlan& plan = out_.plan;
    plan.table = tablePath_;
    plan.records = records_;
    plan.tableBytes = tableSize_;
    plan.memoBytes = memoSize_;
    const bool memos = memo_.handle != platform::kNoHandle;
    const bool planned = ForEachRecord([&](int32_t n, const uint8_t* record) {
      if (record[0] == '*') {
        ++plan.deleted;
        return true;
      }
      if (!memos) return true;
      for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldDescriptor& f = fields_[i];
        if (!IsMemoField(version_, f.type)) continue;
        int64_t block = 0;
        if (!ReadMemoBlock(version_, record + f.offset, f.width, &block)) {
          return Fail(kErrMemoBlock, tablePath_,
                      "its field " + f.Name() + " holds no memo block number", n);
        }
        if (block > 0) copies_.push_back({block, n, static_cast<int32_t>(i)});
      }
      return true;
    });
    if (!planned || !MeasureMemos()) return false;
    plan.memos = static_cast<int32_t>(copies_.size());
    const int64_t live = records_ - plan.deleted;
    plan.newTableBytes = headerLength_ + live * recordLength_ + 1;
    plan.newMemoBytes = memoEnd_ * memoHeader_.blockSize;
    if (plan.newTableBytes > UINT32_MAX || plan.newMemoBytes > UINT32_MAX) {
      return Fail(kErrFileTooLarge, tablePath_);
    }
    return true;
  }

  // Measures every memo that stays, in the order of the old memo file (so
  // that its reads follow one another), and gives each its block in the new
  // file in that order. The first record, in the order of the records,
  // whose memo cannot be read whole stops it.
  bool MeasureMemos() {
    if (memo_.handle == platform::kNoHandle) return true;
    byFile_.resize(copies_.size());
    for (size_t i = 0; i < byFile_.size(); ++i) byFile_[i] = i;
    std::stable_sort(byFile_.begin(), byFile_.end(),
                     [this](size_t a, size_t b) { return copies_[a].block < copies_[b].block; });
    memoEnd_ = memoHeader_.firstBlock;
    const MemoCopy* bad = nullptr;
    std::string why;
    for (const size_t i : byFile_) {
      MemoCopy& copy = copies_[i];
      std::string wrong;
      if (int32_t code = Measure(&copy, &wrong)) return Fail(code, memoPath_);
      if (!wrong.empty()) {
        if (!bad || copy.record < bad->record) {
          bad = &copy;
          why = wrong;
        }
        continue;
      }
      copy.newBlock = memoEnd_;
      memoEnd_ += BlocksFor(memoHeader_, copy.length);
    }
    if (bad) return Fail(kErrMemoBlock, memoPath_, why, bad->record);
    return true;
  }

  // Where the memo of `copy` lies: 0 and `wrong` empty when it reads whole,
  // `wrong` saying why not otherwise, or the code of a failed read.
  int32_t Measure(MemoCopy* copy, std::string* wrong) {
    const std::string where = "its memo in field " +
                              fields_[static_cast<size_t>(copy->field)].Name() + " at block " +
                              std::to_string(copy->block);
    if (copy->block < memoHeader_.firstBlock) {
      *wrong = where + " lies inside the memo file's header";
      return 0;
    }
    MemoPlace place;
    if (int32_t code = FindMemo(memoReader_, memoHeader_, memoSize_, copy->block, &place)) {
      return code;
    }
    using Status = MemoPlace::Status;
    switch (place.status) {
      case Status::kPastEnd:
        *wrong = where + " lies past the end of the memo file";
        return 0;
      case Status::kNoHeader:
        *wrong = where + " holds no memo";
        return 0;
      case Status::kRunsPastEnd:
        *wrong = where + " runs past the end of the memo file";
        return 0;
      case Status::kFound:
      case Status::kNoEndMark:  // read to the end of the file, as the engine reads it
        break;
    }
    copy->dataAt = place.start + place.dataOffset;
    copy->length = place.dataLength;
    copy->foxType = place.foxType;
    return 0;
  }

  // ---------------------------------------------------------------- the new pair

  bool WriteTable(WrittenFiles* written) {
    const std::string newTable = PackedPath(tablePath_);
    written->renames.emplace_back(newTable, tablePath_);
    if (int32_t code = platform::CreateFile(newTable, &newTable_.handle)) {
      return Fail(code, newTable);
    }
    const bool memos = memo_.handle != platform::kNoHandle;
    std::string newMemo;
    if (memos) {
      newMemo = PackedPath(memoPath_);
      written->renames.emplace_back(newMemo, memoPath_);
      if (int32_t code = platform::CreateFile(newMemo, &newMemo_.handle)) {
        return Fail(code, newMemo);
      }
    }
    Output table(newTable_.handle);
    Output memo(newMemo_.handle);
    const int32_t live = records_ - out_.plan.deleted;
    std::vector<uint8_t>& header = table.buffer();
    header = header_;
    byte_order::PutLE32(header.data() + kHdrRecordCount, static_cast<uint32_t>(live));
    const LocalDate today = CurrentDate();
    header[kHdrYear] = static_cast<uint8_t>(today.year % 100);
    header[kHdrMonth] = static_cast<uint8_t>(today.month);
    header[kHdrDay] = static_cast<uint8_t>(today.day);
    if (memos) {
      // The old file's header (base name, block size) with the next free
      // block, or the empty free chain, at the end of the new memos.
      const int64_t headerBytes = memoHeader_.firstBlock * memoHeader_.blockSize;
      std::vector<uint8_t>& bytes = memo.buffer();
      bytes.resize(static_cast<size_t>(headerBytes));
      if (int32_t code =
              ReadPadded(memo_.handle, 0, bytes.data(), static_cast<int32_t>(headerBytes))) {
        return Fail(code, memoPath_);
      }
      SetNextFree(memoHeader_.kind, memoEnd_, bytes.data());
      // The memos in the order of the old file, each read whole (the plan
      // measured them) and written at the block the plan gave it.
      std::vector<uint8_t> data;
      for (const size_t i : byFile_) {
        const MemoCopy& copy = copies_[i];
        data.resize(static_cast<size_t>(copy.length));
        if (int32_t code =
                window_->Read(copy.dataAt, data.data(), static_cast<int32_t>(copy.length))) {
          return Fail(code, memoPath_);
        }
        AppendMemo(memoHeader_, data.data(), copy.length, copy.foxType, &memo.buffer());
        if (int32_t code = memo.Drain()) return Fail(code, newMemo);
      }
    }
    size_t copied = 0;
    const bool ok = ForEachRecord([&](int32_t n, const uint8_t* record) {
      if (record[0] == '*') return true;
      std::vector<uint8_t>& out = table.buffer();
      const size_t at = out.size();
      out.insert(out.end(), record, record + recordLength_);
      // The memos of the records that stay, in the order of the records.
      for (; copied < copies_.size() && copies_[copied].record == n; ++copied) {
        const FieldDescriptor& f = fields_[static_cast<size_t>(copies_[copied].field)];
        WriteMemoBlock(version_, copies_[copied].newBlock, out.data() + at + f.offset, f.width);
      }
      if (int32_t code = table.Drain()) return Fail(code, newTable);
      return true;
    });
    if (!ok) return false;
    table.buffer().push_back(kDbfEndOfFile);
    if (int32_t code = table.Flush()) return Fail(code, newTable);
    if (int32_t code = memo.Flush()) return Fail(code, newMemo);
    return true;
  }

  // The new pair on the disk before anything names it, with the old files'
  // permissions (a table kept private stays private).
  bool Sync() {
    if (int32_t code = platform::CopyPermissions(tablePath_, newTable_.handle)) {
      return Fail(code, PackedPath(tablePath_));
    }
    if (newMemo_.handle != platform::kNoHandle) {
      if (int32_t code = platform::CopyPermissions(memoPath_, newMemo_.handle)) {
        return Fail(code, PackedPath(memoPath_));
      }
    }
    if (int32_t code = platform::FlushFile(newTable_.handle)) {
      return Fail(code, PackedPath(tablePath_));
    }
    if (newMemo_.handle != platform::kNoHandle) {
      if (int32_t code = platform::FlushFile(newMemo_.handle)) {
        return Fail(code, PackedPath(memoPath_));
      }
    }
    return true;
  }

  // The old pair under second names, renamed over the older backups in the
  // switch; where the file system has no second names, copies made now
  // (BackUpOpenTable), whole and synced.
  bool MakeBackups(WrittenFiles* written) {
    if (!options_.backup) return true;
    struct Backup {
      const std::string& file;
      std::string backup;
      std::string* made;
    };
    std::vector<Backup> backups;
    if (memo_.handle != platform::kNoHandle) {
      backups.push_back({memoPath_, DerivedFileName(tablePath_, "TBK"), &out_.memoBackup});
    }
    backups.push_back({tablePath_, DerivedFileName(tablePath_, "BAK"), &out_.tableBackup});
    // A backup that its owner made read-only is not replaced, as Create New
    // Database does not replace it.
    for (const Backup& b : backups) {
      platform::FileAttributes attributes;
      if (platform::GetAttributes(b.backup, &attributes) == 0 && attributes.exists &&
          attributes.readOnly) {
        return Fail(platform::kErrorAccessDenied, platform::FindOnDisk(b.backup));
      }
    }
    PackRenames links;
    for (const Backup& b : backups) {
      const std::string link = PackedPath(b.backup);
      platform::RemoveFile(link);  // left by a compacting cut off before
      const int32_t code = platform::LinkFile(b.file, link);
      if (code == platform::kErrorNotSupported && links.empty()) {
        TableBackup made;
        if (int32_t copied = BackUpOpenTable(tablePath_, table_.handle, memo_.handle, &made)) {
          return Fail(copied, made.failed);
        }
        out_.tableBackup = made.table;
        out_.memoBackup = made.memo;
        return true;
      }
      if (code != 0) return Fail(code, link);
      links.emplace_back(link, b.backup);
      written->renames.insert(written->renames.begin() + static_cast<long>(links.size() - 1),
                              links.back());
      *b.made = b.backup;
    }
    return true;
  }

  const std::string tablePath_;
  const PackOptions& options_;
  PackOutcome& out_;
  OwnedHandle table_, memo_, newTable_, newMemo_;
  int64_t tableSize_ = 0, memoSize_ = 0;
  std::vector<uint8_t> header_;  // the header and field descriptors as they are
  uint8_t version_ = 0;
  int32_t headerLength_ = 0, recordLength_ = 0, records_ = 0;
  std::vector<FieldDescriptor> fields_;
  std::string memoPath_;
  MemoHeader memoHeader_;
  std::vector<MemoCopy> copies_;          // the memos that stay, in the order of the records
  std::vector<size_t> byFile_;            // indexes into copies_, in the order of the old memo file
  int64_t memoEnd_ = 0;                   // the first block after the new memo file's memos
  std::unique_ptr<WindowReader> window_;  // reads of the old memo file
  MemoReader memoReader_;
};

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

PackOutcome PackTable(const std::string& name, const PackOptions& options) {
  PackOutcome out;
  const std::string path = platform::FindOnDisk(FullPath(TableFileName(name)));
  out.file = path;
  if (!Exists(path)) {
    out.code = kErrFileNotFound;
    return out;
  }
  if (int32_t code = FinishInterruptedPack(path)) {
    out.code = code;
    return out;
  }
  Packer(path, options, &out).Run();
  return out;
}

std::string PackOutcomeText(const PackOutcome& outcome) {
  const std::string file = NameOf(outcome.file);
  const std::string unchanged = " Nothing was changed.";
  if (outcome.code == 0) {
    if (outcome.cancelled) return "Compacting was cancelled." + unchanged;
    const PackPlan& plan = outcome.plan;
    if (!outcome.packed) {
      return file + " has no deleted records and no memo space to free; it was left as it is.";
    }
    std::string text = "Compacted " + file + ": " +
                       Plural(plan.deleted, "deleted record", "deleted records") + " removed, " +
                       Plural(plan.FreedBytes(), "byte", "bytes") + " freed.";
    if (!outcome.tableBackup.empty()) {
      text += " The table as it was is kept as " + NameOf(outcome.tableBackup);
      if (!outcome.memoBackup.empty()) {
        text += " (its memo file as " + NameOf(outcome.memoBackup) + ")";
      }
      text += ".";
    }
    if (outcome.backupLost) {
      text +=
          " The table as it was could not be kept as its backup (something of the backup's "
          "name is in the way).";
    }
    return text;
  }
  if (outcome.committed) {
    return "The compacted " + file + " could not be put fully in place (error " +
           std::to_string(outcome.code) + "); the next open of the table finishes it.";
  }
  std::string text;
  switch (outcome.code) {
    case kErrFileNotFound:
      text = file + " does not exist.";
      break;
    case 5:
      text = file + " cannot be changed: it is read-only, or its folder may not be written.";
      break;
    case 32:
      text = file + " is open in another program, or in another window of this one. Close it " +
             "there and compact again.";
      break;
    case kErrLockConflict:
      text = "An import into the table is at work or was cut off (" + file +
             "). Open the table once, which puts a cut-off import back, and compact again.";
      break;
    case 112:
      text = "The disk is full: there is no room for the compacted table beside the old one.";
      break;
    case kErrNotATable:
      text = file + " is no table that this program reads.";
      break;
    case kErrTableSetup:
      text = file + " is damaged: " + outcome.why + ". dbftool check tells more.";
      break;
    case kErrMemoBlock:
      text = outcome.record > 0
                 ? "Record " + std::to_string(outcome.record) +
                       " cannot be kept whole: " + outcome.why + ". dbftool check tells more."
                 : file + " is damaged: " + outcome.why + ". dbftool check tells more.";
      break;
    default:
      text = "Compacting stopped at " + file + " (error " + std::to_string(outcome.code) + ").";
      break;
  }
  return text + unchanged;
}

}  // namespace vestrel
