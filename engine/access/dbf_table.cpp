#include "engine/access/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/access/record_copy.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "engine/services/scope_exit.h"
#include "engine/services/text_routines.h"
#include "platform/code_pages.h"

namespace vestrel {
namespace {

constexpr uint8_t kClipLock = 2;  // TgsLokProtocol::ClipLock

// The owner of the DatasetTable being opened: the DbfFile part reports its
// open failures before the DatasetTable part (and its ReportError) exists.
DatasetTableOwner* openingOwner = nullptr;

void ForwardOpenReport(int32_t code, int32_t subcode, const char* text) {
  if (openingOwner) {
    openingOwner->TableReportError(code, subcode, text);
  } else {
    DefaultErrorHandler(code, subcode, text);
  }
}

// Whether any of the n change flags is set, read in pieces that may overlap
// (up to 16 flags, 15 fields) or one by one: a scan finds them all clear and
// has nothing to write.
inline bool AnyFlagSet(const uint8_t* flags, size_t n) {
  if (n >= 4 && n <= 8) [[likely]] {
    uint32_t head, tail;
    std::memcpy(&head, flags, 4);
    std::memcpy(&tail, flags + n - 4, 4);
    return (head | tail) != 0;
  }
  if (n >= 2 && n < 4) {
    uint16_t head, tail;
    std::memcpy(&head, flags, 2);
    std::memcpy(&tail, flags + n - 2, 2);
    return (head | tail) != 0;
  }
  if (n > 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, flags, 8);
    std::memcpy(&tail, flags + n - 8, 8);
    return (head | tail) != 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (flags[i] != 0) return true;
  }
  return false;
}

// Whether a field of this type can have a memo file (a superset: B of a
// Visual FoxPro table holds its value in the record and never opens one).
bool CanHaveMemoFile(char type) { return type == 'M' || type == 'G' || type == 'B'; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and life

DbfTable::DbfTable(const std::string& name, uint8_t openMode) : DbfFile(name, openMode) {
  if (kindTag != kKindDbfFile) return;
  MasterIndex = nullptr;
  MasterTagName.clear();
  SetReadAheadWindow(-1, 0);
  ReadAheadSize = 0;
  ReadAheadOn = false;
  KeyFound = false;
  Positioned = false;
  SearchOptions = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (CanHaveMemoFile(fields[i].type)) memoFieldIndexes_.push_back(static_cast<uint16_t>(i));
  }
  hasMemoFields_ = !memoFieldIndexes_.empty();
  kindTag = kKindDbfTable;
}

DbfTable::~DbfTable() {
  // A report raised while closing cannot leave a destructor; it has been
  // reported.
  try {
    DbfTable::Close();
  } catch (...) {
  }
}

bool DbfTable::Close() {
  if (state > kDbfClosed) {
    for (auto& slot : IndexSlots) slot.reset();
    MasterIndex = nullptr;
    MasterTagName.clear();
    ReadAheadBuffer = std::vector<uint8_t>();
    ReadAheadSize = 0;
    ReadAheadOn = false;
    SetReadAheadWindow(-1, ReadAheadEnd);
  }
  return DbfFile::Close();
}

// ---------------------------------------------------------------------------
// Reading and writing through the read-ahead buffer

bool DbfTable::Read(int32_t offset, void* buffer, int32_t count) {
  if (offset == -1) offset = position;
  if (!ReadAheadOn || ReadAheadBuffer.empty() || offset < headerLength || count < 0 ||
      count > ReadAheadSize) {
    return DiskFile::Read(offset, buffer, count);
  }
  const bool held = ReadAheadStart != -1 && ReadAheadStart <= offset &&
                    int64_t{offset} < int64_t{ReadAheadEnd} - recordLength;
  if (!held) {
    SetReadAheadWindow(-1, ReadAheadEnd);
    const bool read = DiskFile::Read(offset, ReadAheadBuffer.data(), ReadAheadSize);
    // A short read at the end of the file still filled part of the buffer.
    if (!read && lastError != kErrShortRead) return false;
    SetReadAheadWindow(offset, offset + std::max(lastCount, 0));
  }
  const int32_t available = std::max(0, std::min(count, ReadAheadEnd - offset));
  if (available > 0) {
    std::memcpy(buffer, ReadAheadBuffer.data() + (offset - ReadAheadStart), available);
  }
  lastCount = available;
  position = offset + count;
  if (available < count) {
    lastError = kErrShortRead;
    return false;
  }
  lastError = 0;
  return true;
}

bool DbfTable::Write(int32_t offset, const void* buffer, int32_t count) {
  if (offset == -1) offset = position;
  const bool written = DiskFile::Write(offset, buffer, count);
  if (offset == 0 || !ReadAheadOn || ReadAheadStart == -1 || count <= 0) return written;
  // Only a write that reached the file is copied: the buffer must equal the
  // file, not what was meant to be written.
  if (written && ReadAheadStart <= offset &&
      int64_t{offset} < int64_t{ReadAheadEnd} - recordLength) {
    const int32_t fits = std::min(count, ReadAheadEnd - offset);
    std::memcpy(ReadAheadBuffer.data() + (offset - ReadAheadStart), buffer,
                static_cast<size_t>(fits));
  } else if (int64_t{offset} + count > ReadAheadStart && offset < ReadAheadEnd) {
    // Any other write over the buffered bytes (one that failed half way
    // included) leaves the buffer unknown: it is read again.
    SetReadAheadWindow(-1, ReadAheadEnd);
  }
  return written;
}

void DbfTable::SetReadAhead(bool on) {
  if (on && ReadAheadOn) return;
  ReadAheadOn = on;
  if (!on) {
    ReadAheadBuffer = std::vector<uint8_t>();
    ReadAheadSize = 0;
    SetReadAheadWindow(-1, ReadAheadEnd);
    return;
  }
  int32_t size =
      kReadAheadFreeMemory > kReadAheadMaximum ? kReadAheadMaximum : kReadAheadFreeMemory - 16384;
  if (recordLength > 0) size -= size % recordLength;
  if (size < recordLength) size = recordLength;
  ReadAheadBuffer.assign(static_cast<size_t>(size), 0);
  ReadAheadSize = size;
  SetReadAheadWindow(-1, 0);
}

void DbfTable::SetReadAheadWindow(int32_t start, int32_t end) {
  ReadAheadStart = start;
  ReadAheadEnd = end;
  aheadFirst_ = 0;
  aheadLimit_ = 0;
  aheadDelta_ = 0;
  if (start < 0 || recordLength <= 0) return;
  // The record after current record c starts at headerLength + c *
  // recordLength; the buffer serves it while ReadAheadStart <= that offset
  // < ReadAheadEnd - recordLength, that is c * recordLength >= low and
  // c * recordLength < high.
  const int64_t length = recordLength;
  const int64_t low = int64_t{start} - headerLength;
  const int64_t high = int64_t{end} - length - headerLength;
  const int64_t first = std::max<int64_t>(1, low <= 0 ? 0 : (low + length - 1) / length);
  const int64_t limit = high <= 0 ? 0 : (high + length - 1) / length;
  if (limit <= first) return;
  aheadFirst_ = static_cast<int32_t>(first);
  aheadLimit_ = static_cast<int32_t>(std::min<int64_t>(limit, std::numeric_limits<int32_t>::max()));
  aheadDelta_ = int64_t{headerLength} - start;
}

// ---------------------------------------------------------------------------
// Navigation

bool DbfTable::Visible() {
  // The acceptance hook is not asked about a deleted record that is hidden.
  if (IsDeleted() && !ShowDeleted) return false;
  return AcceptsEveryRecord || AcceptRecord();
}

inline const uint8_t* DbfTable::NextInReadAhead() const {
  const int32_t current = currentRecord;
  const size_t size = static_cast<size_t>(recordLength) + 1;
  if (current < aheadFirst_ || current >= aheadLimit_ || current >= recordCount ||
      recordBuffer.size() != size || SavedRecord.size() != size) {
    return nullptr;
  }
  return ReadAheadBuffer.data() + (int64_t{current} * recordLength + aheadDelta_);
}

inline void DbfTable::TakeNextRecord(const uint8_t* source) {
  // The steps of DbfFile::GoToRecord for a record that needs no file read.
  // Notify is final here and reacts to neither read event: the DbfFile
  // handling (nothing) is all there is to do for them. Members are read
  // before the record's bytes are stored, which the compiler must otherwise
  // assume may change them.
  const int32_t next = currentRecord + 1;
  const int32_t length = recordLength;
  const int32_t end = headerLength + next * length;
  uint8_t* record = recordBuffer.data();
  uint8_t* saved = SavedRecord.data();
  DbfFile::Notify(kNotifyBeforeRead, NextRecord);
  CopyRecordTo<2>({record, saved}, source, static_cast<size_t>(length));
  position = end;
  lastCount = length;
  lastError = 0;
  currentRecord = next;
  DbfFile::Notify(kNotifyAfterRead, next);
  saved[length] = record[length];
}

bool DbfTable::ReadNextAhead() {
  const uint8_t* source = NextInReadAhead();
  if (!source) return false;
  TakeNextRecord(source);
  std::fill(ChangeFlags.begin(), ChangeFlags.end(), 0);
  // Only fields of a memo type ever open a memo file.
  for (const uint16_t i : memoFieldIndexes_) {
    MemoFile* memo = fields[i].memoFile.get();
    if (memo) memo->ClearText();
  }
  return true;
}

bool DbfTable::EndMove() {
  Positioned = true;
  if (lockProtocol == kClipLock) UnlockIndexFiles();
  return true;
}

bool DbfTable::NextAhead() {
  Positioned = false;
  EndFlag = false;
  BeginFlag = false;
  while (ReadNextAhead()) {
    if ((recordBuffer[0] == '*' && !ShowDeleted) || !(AcceptsEveryRecord || AcceptRecord()))
      continue;
    return EndMove();
  }
  return Move(NextRecord);
}

bool DbfTable::GoToRecord(int32_t request) {
  if (request != NextRecord || !ReadAheadOn) [[unlikely]] {
    return Move(request);
  }
  // Sequential reading served by the read-ahead buffer. The common case, a
  // visible record after the current one in the buffer, no change flag set
  // and no memo field, is done here without a call but the acceptance hook;
  // everything else goes on in NextAhead, which reads the records the
  // buffer holds, and in Move, which reads the file.
  const uint8_t* source = NextInReadAhead();
  if (!source || hasMemoFields_ || AnyFlagSet(ChangeFlags.data(), ChangeFlags.size()))
      [[unlikely]] {
    return NextAhead();
  }
  const bool hideDeleted = !ShowDeleted;
  Positioned = false;
  EndFlag = false;
  BeginFlag = false;
  TakeNextRecord(source);
  // The jumps are laid out for the common case: a visible record, an
  // accepting hook, no ClipLock.
  if (source[0] == '*' && hideDeleted) [[unlikely]] {
    return NextAhead();
  }
  if (!AcceptsEveryRecord && !AcceptRecord()) [[unlikely]] {
    return NextAhead();
  }
  if (lockProtocol == kClipLock) [[unlikely]] {
    return EndMove();
  }
  Positioned = true;
  return true;
}

bool DbfTable::Move(int32_t request) {
  Positioned = false;
  bool result = false;
  const bool readAhead = ReadAheadOn;
  ScopeExit restoreReadAhead([this, readAhead] { ReadAheadOn = readAhead; });
  EndFlag = false;
  BeginFlag = false;

  int32_t follow = request;
  if (request == TopRecord || request == SameRecord) follow = NextRecord;
  if (request == BottomRecord) follow = PriorRecord;
  int32_t current = request;

  // No index kind of this engine orders records, so the moves are those of
  // the DbfFile level, in physical order.
  for (;;) {
    bool ended = false;
    if (!EndFlag && !BeginFlag) {
      const bool ahead = current == NextRecord && ReadAheadOn && ReadNextAhead();
      if (!ahead && !DbfFile::GoToRecord(current)) {
        if (current < 0 || (current >= 1 && current <= recordCount)) return result;
        BlankRecord();
        return result;
      }
      // Only a record that ends the move counts as read: a hidden record
      // passed on the way to the end of the table is not a result.
      ended = follow >= 0 || Visible();
      result = ended;
    }
    current = follow;
    if (ended || EndFlag || BeginFlag) break;
  }
  restoreReadAhead.Disarm();
  ReadAheadOn = readAhead;

  if (BeginFlag) {
    if (request != TopRecord && request != BottomRecord) result = GoToRecord(TopRecord);
    if (BeginFlag) BlankRecord();
    BeginFlag = true;
  } else if (EndFlag) {
    if (request != TopRecord && request != BottomRecord) result = GoToRecord(BottomRecord);
    if (EndFlag) BlankRecord();
    EndFlag = true;
  }
  Positioned = !EndFlag && !BeginFlag;
  if (lockProtocol == kClipLock) UnlockIndexFiles();  // ClipLock
  return result;
}

void DbfTable::ReturnTo(int32_t n) noexcept {
  if (n < 1) return;
  ++reportSuppress;
  try {
    GoToRecord(n);
  } catch (...) {
    // The exception being unwound is the one to report.
  }
  --reportSuppress;
}

void DbfTable::SkipRecords(int32_t n) {
  if (n == 0) {
    GoToRecord(SameRecord);
    return;
  }
  if (!ShowDeleted) {
    const int32_t direction = n > 0 ? NextRecord : PriorRecord;
    const int64_t steps = n > 0 ? int64_t{n} : -int64_t{n};
    for (int64_t i = 0; i < steps; ++i) {
      GoToRecord(direction);
      if (EndFlag || BeginFlag) break;
    }
    return;
  }
  int64_t target = int64_t{currentRecord} + n;
  bool shortMove = false;
  if (target > recordCount) {
    target = recordCount;
    shortMove = true;
  }
  if (target < 1) {
    target = 1;
    shortMove = true;
  }
  GoToRecord(static_cast<int32_t>(target));
  if (shortMove) {
    EndFlag = n > 0;
    BeginFlag = n < 0;
  }
}

// ---------------------------------------------------------------------------
// Writing

bool DbfTable::AppendRecord() {
  if (!LockIndexFiles()) return false;
  ScopeExit unlock([this] { UnlockIndexFiles(); });
  return DbfFile::AppendRecord();
}

bool DbfTable::WriteRecord(int32_t n) {
  if (!LockIndexFiles()) return false;
  ScopeExit unlock([this] { UnlockIndexFiles(); });
  return DbfFile::WriteRecord(n);
}

void DbfTable::Notify(uint8_t event, int32_t argument) {
  DbfFile::Notify(event, argument);
  if (event == kNotifyAfterWrite) {
    for (auto& index : IndexSlots) {
      if (index) index->UpdateKeys(argument, argument == 0);
    }
    EndFlag = argument == 0 || argument == recordCount;
    BeginFlag = argument == 1;
  } else if (event == kNotifyFlushed && state > kDbfClosed) {
    for (auto& index : IndexSlots) {
      if (index) index->File().Flush();
    }
  }
}

void DbfTable::SetLockProtocol(uint8_t protocol) {
  DbfFile::SetLockProtocol(protocol);
  for (auto& index : IndexSlots) {
    if (index) index->SetLockProtocol(protocol);
  }
}

bool DbfTable::IndexLockRange() { return IndexSlots[0] != nullptr; }

bool DbfTable::AcceptRecord() { return true; }

void DbfTable::ReportProgress(int32_t, int32_t, int32_t) {}

// ---------------------------------------------------------------------------
// Index list

DbfIndexFile* DbfTable::IndexSlot(int32_t slot) const {
  if (slot < 1 || slot > kIndexSlotCount) return nullptr;
  return IndexSlots[static_cast<size_t>(slot - 1)].get();
}

int32_t DbfTable::OpenIndexFile(const std::string& name) {
  // The disk keeps the name's spelling; the upper-cased form only compares.
  std::string path = name;
  // A name without a folder is looked for beside the table.
  if (path.find('/') == std::string::npos) {
    const std::string& table = FullName();
    const size_t slash = table.rfind('/');
    if (slash != std::string::npos) path = table.substr(0, slash + 1) + path;
  }
  const std::string fullName = FullPath(DefaultExtension(path, kDefaultIndexExtension));
  const std::string upperName = platform::AnsiUpper(fullName);
  for (auto& index : IndexSlots) {
    if (index && platform::AnsiUpper(index->File().FullName()) == upperName) return 1;
  }
  std::unique_ptr<DbfIndexFile> index;
  if (indexFactory) index = indexFactory(*this, openMode, fullName);
  if (index && index->IsOpen()) {
    for (auto& slot : IndexSlots) {
      if (!slot) {
        index->SetLockProtocol(lockProtocol);
        slot = std::move(index);
        return 0;
      }
    }
    lastError = kErrListFull;
    return kErrListFull;
  }
  // No index format is read here: a file that exists is present but not
  // usable.
  const bool unusable = index ? index->IsUnusable() : FileExists(fullName);
  index.reset();
  const int32_t code = unusable ? kErrIndexUnusable : kErrFileNotFound;
  lastError = code;
  ReportError(code, kSubUnreadable, fullName.c_str());
  return code;
}

void DbfTable::CloseIndexFiles() {
  for (auto& slot : IndexSlots) slot.reset();
  MasterIndex = nullptr;
  MasterTagName.clear();
}

int32_t DbfTable::SelectMasterTag(const std::string& name, bool keepPosition) {
  MasterIndex = nullptr;
  const std::string wanted = platform::AnsiUpper(TrimRight(TrimLeft(name)));
  if (wanted.empty()) {
    SetReadAhead(true);
    if (!keepPosition) GoToRecord(TopRecord);
    return 0;
  }
  // An index that answers for the tag cannot order navigation here: the
  // table stays in physical order, as for an unknown name.
  SetReadAhead(true);
  return -1;
}

bool DbfTable::LockIndexFiles() {
  for (size_t i = 0; i < IndexSlots.size(); ++i) {
    DbfIndexFile* index = IndexSlots[i].get();
    if (!index) continue;
    DiskFile& file = index->File();
    ++file.reportSuppress;
    const bool locked = file.LockAllBytes();
    --file.reportSuppress;
    if (!locked) {
      for (size_t j = 0; j < i; ++j) {
        if (IndexSlots[j]) IndexSlots[j]->File().Unlock();
      }
      lastError = kErrLockConflict;
      ReportError(kErrLockConflict, kSubLockIndexes, file.DiskName().c_str());
      return false;
    }
  }
  return true;
}

bool DbfTable::UnlockIndexFiles() {
  for (auto& index : IndexSlots) {
    if (index) index->File().Unlock();
  }
  return true;
}

bool DbfTable::SeekKey(const std::string&) {
  KeyFound = false;
  if (recordCount == 0) {
    RefreshHeader();
    if (recordCount == 0) return false;
  }
  if (lockProtocol == kClipLock && !LockIndexFiles()) return false;
  ScopeExit unlock([this] {
    if (lockProtocol == kClipLock) UnlockIndexFiles();
  });
  GoToRecord(BottomRecord);
  EndFlag = true;
  KeyFound = false;
  return KeyFound;
}

int32_t DbfTable::LookUpKey(const std::string&, const std::string&) {
  if (lockProtocol == kClipLock && !LockIndexFiles()) return -1;
  ScopeExit unlock([this] {
    if (lockProtocol == kClipLock) UnlockIndexFiles();
  });
  // No open index has tags that this engine can look keys up in.
  return -1;
}

// ---------------------------------------------------------------------------
// DatasetTable

namespace detail {

OwnerOpenReports::OwnerOpenReports(DatasetTableOwner* owner) {
  savedHandler_ = EngineErrorHandler;
  savedOwner_ = openingOwner;
  openingOwner = owner;
  EngineErrorHandler = ForwardOpenReport;
  active_ = true;
}

OwnerOpenReports::~OwnerOpenReports() { EndOpenReports(); }

void OwnerOpenReports::EndOpenReports() {
  if (!active_) return;
  active_ = false;
  EngineErrorHandler = savedHandler_;
  openingOwner = savedOwner_;
}

}  // namespace detail

DatasetTable::DatasetTable(const std::string& name, uint8_t openMode, DatasetTableOwner* owner)
    : detail::OwnerOpenReports(owner), DbfTable(name, openMode), Owner(owner) {
  EndOpenReports();
}

DatasetTable::~DatasetTable() {
  // Closed here, while reports still reach the owner; the owner's exception
  // cannot leave a destructor (a dataset that wants it closes first).
  try {
    DbfTable::Close();
  } catch (...) {
  }
}

void DatasetTable::ReportError(int32_t code, int32_t subcode, const char* text) {
  if (Owner) {
    Owner->TableReportError(code, subcode, text);
  } else {
    DbfTable::ReportError(code, subcode, text);
  }
}

bool DatasetTable::AcceptRecord() { return Owner ? Owner->TableAcceptRecord() : true; }

int32_t DatasetTable::ResolveFormula(const char* who, const char* st, char* rsl, char& typ,
                                     bool& chg) {
  return Owner ? Owner->TableResolveFormula(who, st, rsl, typ, chg) : -1;
}

// ---------------------------------------------------------------------------
// RecordBufferScope

RecordBufferScope::RecordBufferScope(DbfTable& table, uint8_t* buffer)
    : table_(table), buffer_(buffer) {
  const size_t length = static_cast<size_t>(std::max(table.recordLength, 0));
  if (!buffer || table.recordBuffer.size() != length + 1) {
    buffer_ = nullptr;  // a table without a record buffer lends nothing
    return;
  }
  std::vector<uint8_t>& spare = table.lendDepth == 0 ? table.lentBuffer : nested_;
  spare.resize(length + 1);
  std::memcpy(spare.data(), buffer, length);
  spare[length] = kDbfEndOfFile;
  std::swap(table.recordBuffer, spare);
  ++table.lendDepth;
}

RecordBufferScope::~RecordBufferScope() {
  if (!buffer_) return;
  const size_t length = static_cast<size_t>(table_.recordLength);
  std::memcpy(buffer_, table_.recordBuffer.data(), length);
  --table_.lendDepth;
  std::vector<uint8_t>& spare = table_.lendDepth == 0 ? table_.lentBuffer : nested_;
  std::swap(table_.recordBuffer, spare);
}

}  // namespace vestrel
