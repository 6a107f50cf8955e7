// Record writing, the locks of the four lock protocols, header upkeep, flush
// and close of a table file.
//
// A report may raise (the engine's default handler does), so every lock taken
// here is released by a guard when an exception passes; the guard releases
// quietly, since a second report cannot be raised while one is unwinding.
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "engine/dbf/append_undo.h"
#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_journal.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/dates.h"
#include "engine/services/error_codes.h"
#include "engine/services/scope_exit.h"

namespace vestrel {
namespace {

constexpr uint32_t kHeaderLockLength = 32;

uint32_t ChangeStamp(const LocalTime& t) {
  return ((uint32_t{t.hour} * 64 + t.minute) * 64 + t.second) * 1024 + t.millisecond;
}

}  // namespace

// ---- Header lock and header write -----------------------------------------

int32_t DbfFile::LockHeader(bool lock) {
  int32_t code = 0;
  const bool outermost = lock ? headerLockDepth == 0 : headerLockDepth == 1;
  if (lockingEnabled && !fileLocked && outermost) {
    // LockBytes and UnlockBytes retry codes of 2 and above for the window.
    code = lock ? LockBytes(0, kHeaderLockLength) : UnlockBytes(0, kHeaderLockLength);
  }
  if (code < 2) {
    if (lock) {
      ++headerLockDepth;
    } else if (headerLockDepth > 0) {
      --headerLockDepth;
    }
  }
  lastError = code;
  return code;
}

bool DbfFile::WriteHeader(bool deferIfLocked) {
  if (readOnly || state != kDbfWritten || (deferIfLocked && fileLocked)) return true;
  // A caller that already holds the header lock (an append) has counted the
  // records under it.
  const bool countedUnderLock = headerLockDepth > 0;
  int32_t code = LockHeader(true);
  if (code >= 2) {
    lastError = code;
    ReportResult(code, kSubHeaderLock);
    return false;
  }
  ScopeExit unlockQuietly([this] {
    ++reportSuppress;
    LockHeader(false);
    --reportSuppress;
  });

  // Under the header lock no cooperating program is appending, so the file
  // size is the record count to write: a count re-read before the lock was
  // taken would undo an append that came in between.
  if (lockingEnabled && !fileLocked && !countedUnderLock && recordLength > 0) {
    ++reportSuppress;
    const int32_t size = FileSize();
    --reportSuppress;
    if (size >= headerLength) recordCount = (size - headerLength) / recordLength;
  }

  const LocalDate today = CurrentDate();
  headerImage[kHdrYear] = static_cast<uint8_t>(today.year % 100);
  headerImage[kHdrMonth] = static_cast<uint8_t>(today.month);
  headerImage[kHdrDay] = static_cast<uint8_t>(today.day);
  byte_order::PutLE32(headerImage + kHdrRecordCount, static_cast<uint32_t>(recordCount));
  // Bit 0 also once the index layer has made a production index.
  headerImage[kHdrFlags] = static_cast<uint8_t>((indexFlag || productionIndex ? 0x01 : 0) |
                                                (memoFlag ? 0x02 : 0) | (containerFlag ? 0x04 : 0));
  byte_order::PutLE32(headerImage + kHdrChangeStamp, ChangeStamp(CurrentTime()));
  byte_order::PutLE32(headerImage + kHdrUserId, static_cast<uint32_t>(UserID));
  // A failed write has reported itself and leaves the state written.
  if (Write(0, headerImage, kDbfHeaderSize)) state = kDbfOpen;

  unlockQuietly.Disarm();
  code = LockHeader(false);
  if (code >= 2) {
    lastError = code;
    ReportResult(code, kSubHeaderLock);
    return false;
  }
  return true;
}

// ---- Writing records ------------------------------------------------------

namespace {

// The file offset of record n, or -1 when 32-bit offsets cannot reach it.
int32_t RecordOffset(int32_t headerLength, int32_t recordLength, int32_t n, int32_t count) {
  const int64_t at = int64_t{headerLength} + int64_t{n - 1} * recordLength;
  if (at < 0 || at + count > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(at);
}

// A new record is written over the end of the file; until the append is
// complete (record and header) an AppendUndo keeps what it overwrites and puts
// it back when the append fails, also when a report raises; so a full disk
// leaves neither a piece of a record nor a record that was reported as not
// appended. Appends are counted in system calls: the size comes from the
// header refresh that the append has just made under the header lock where
// there was one.

// The count goes up before a new record is written (a write may flush, and a
// flush writes the header with the count), and back down unless the record
// reached the file, also when a report raises.
// The state goes back too: an append that did not happen leaves no header
// write due.
class CountUntilWritten {
 public:
  CountUntilWritten(DbfFile& file, uint8_t stateBefore)
      : file_(file), count_(file.recordCount), current_(file.currentRecord), state_(stateBefore) {}
  ~CountUntilWritten() {
    if (keep_) return;
    file_.recordCount = count_;
    file_.currentRecord = current_;
    file_.state = state_;
  }
  CountUntilWritten(const CountUntilWritten&) = delete;
  CountUntilWritten& operator=(const CountUntilWritten&) = delete;
  void Keep() { keep_ = true; }

 private:
  DbfFile& file_;
  int32_t count_;
  int32_t current_;
  uint8_t state_;
  bool keep_ = false;
};

}  // namespace

bool DbfFile::SettleJournal(bool appendLockHeld) {
  if (readOnly) return true;
  // The append lock lies inside the table lock's region of every lock
  // protocol: while it is held no batch is at work, and a journal is one
  // whose writer was cut off. Without it the table lock is tried.
  const int32_t code = RecoverJournal(*this, appendLockHeld);
  if (code == 0) return RefreshHeader();
  // A writer at work holds the table (an append without the append lock is
  // the caller's to keep apart from it); a journal of another table is not
  // this table's.
  if (code == kErrLockConflict || code == kErrJournalUnfit) return true;
  lastError = code;
  if (reportSuppress == 0) ReportError(code, kSubJournal, JournalPath(*this).c_str());
  return false;
}

// The size of the file before an append: under the table lock the one this
// object's appends have left (the lock keeps other programs' appends out),
// taken once for the append, which keeps it up only when it succeeds;
// otherwise the one the header refresh has just read, if any.
int32_t DbfFile::KnownFileSize() {
  if (!fileLocked) return refreshedFileSize;
  const int32_t size = lockedFileSize;
  lockedFileSize = -1;
  return size;
}

void DbfFile::KeepFileSize(const AppendUndo& undo, int32_t end) {
  if (fileLocked && undo.Known()) lockedFileSize = std::max(undo.size(), end);
}

bool DbfFile::AppendRecord() {
  if (recordBuffer.size() != static_cast<size_t>(recordLength) + 1) return false;
  Notify(kNotifyBeforeWrite, 0);
  int32_t code = LockHeader(true);
  if (code >= 2) {
    ReportResult(code, kSubHeaderLock);
    return false;
  }
  bool tookAppendLock = false;
  ScopeExit releaseQuietly([this, &tookAppendLock] {
    ++reportSuppress;
    if (tookAppendLock) ReleaseLock();
    LockHeader(false);
    --reportSuppress;
  });

  bool result = false;
  bool locked = true;
  if (autoLock && !fileLocked) {
    locked = LockAppend();
    tookAppendLock = locked;
  }
  if (locked) {
    RefreshHeader();
    if (!fileLocked && refreshedJournal) locked = SettleJournal(tookAppendLock);
  }
  if (locked) {
    const uint8_t stateBefore = state;
    state = kDbfWritten;
    const int32_t knownSize = KnownFileSize();
    recordBuffer[0] = ' ';
    CountUntilWritten count(*this, stateBefore);
    ++recordCount;
    currentRecord = recordCount;
    const int32_t at = RecordOffset(headerLength, recordLength, recordCount, recordLength + 1);
    if (at < 0) {
      lastError = kErrFileTooLarge;
      ReportResult(lastError, kSubWrite);
    } else {
      AppendUndo undo(*this, at, recordLength + 1, knownSize);
      if (Write(at, recordBuffer.data(), recordLength + 1)) {
        // Deferred while the table lock is held; otherwise the header must
        // have reached the file for the record to count as appended.
        result = WriteHeader(true) && (fileLocked || state == kDbfOpen);
      }
      if (result) {
        undo.Keep();
        count.Keep();
        KeepFileSize(undo, at + recordLength + 1);
      }
    }
  }

  releaseQuietly.Disarm();
  {
    ScopeExit unlockHeaderQuietly([this] {
      ++reportSuppress;
      LockHeader(false);
      --reportSuppress;
    });
    if (tookAppendLock) ReleaseLock();
    unlockHeaderQuietly.Disarm();
  }
  code = LockHeader(false);
  if (code >= 2) ReportResult(code, kSubHeaderLock);

  if (result) {
    EndFlag = false;
    BeginFlag = false;
    Notify(kNotifyAfterWrite, 0);
    SavedRecord = recordBuffer;
    SettlePendingMemos();
  }
  return result;
}

bool DbfFile::AppendRaw() {
  if (recordBuffer.size() != static_cast<size_t>(recordLength) + 1) return false;
  const uint8_t stateBefore = state;
  state = kDbfWritten;
  recordBuffer[0] = ' ';
  RefreshHeader();
  const int32_t knownSize = KnownFileSize();
  CountUntilWritten count(*this, stateBefore);
  ++recordCount;
  currentRecord = recordCount;
  const int32_t at = RecordOffset(headerLength, recordLength, recordCount, recordLength + 1);
  if (at < 0) {
    lastError = kErrFileTooLarge;
    ReportResult(lastError, kSubWrite);
    return false;
  }
  // A record the disk did not take is not reported as appended, and none of
  // its bytes stay in the file.
  AppendUndo undo(*this, at, recordLength + 1, knownSize);
  if (!Write(at, recordBuffer.data(), recordLength + 1)) return false;
  undo.Keep();
  count.Keep();
  KeepFileSize(undo, at + recordLength + 1);
  EndFlag = true;
  BeginFlag = false;
  SettlePendingMemos();
  return true;
}

bool DbfFile::WriteRecord(int32_t n) {
  if (recordBuffer.size() != static_cast<size_t>(recordLength) + 1) return false;
  Notify(kNotifyBeforeWrite, n);
  if (n > recordCount || n < 1) return AppendRecord();

  bool tookRecordLock = false;
  if (autoLock && !fileLocked) {
    // The record lock covers the current record; the record to lock is n,
    // which need not be the current one.
    const int32_t current = currentRecord;
    currentRecord = n;
    tookRecordLock = LockRecord();
    currentRecord = current;
    if (!tookRecordLock) return false;
  }
  ScopeExit releaseQuietly([this, tookRecordLock] {
    if (!tookRecordLock) return;
    ++reportSuppress;
    ReleaseLock();
    --reportSuppress;
  });

  state = kDbfWritten;
  const int32_t at = RecordOffset(headerLength, recordLength, n, recordLength);
  bool written = false;
  if (at < 0) {
    lastError = kErrFileTooLarge;
    ReportResult(lastError, kSubWrite);
  } else {
    written = Write(at, recordBuffer.data(), recordLength);
  }
  if (written) {
    currentRecord = n;
    RefreshHeader();
    WriteHeader(true);
  }

  releaseQuietly.Disarm();
  if (tookRecordLock) ReleaseLock();
  if (written) {
    Notify(kNotifyAfterWrite, n);
    SavedRecord = recordBuffer;
    SettlePendingMemos();
  }
  return written;
}

bool DbfFile::WriteCurrentRecord() { return WriteRecord(currentRecord); }

// Deleting or recalling with no current record would write the record
// buffer through WriteRecord (0), which appends: a blank live record. Refused
// as a record number out of range, with nothing changed.
bool DbfFile::RefuseWithoutCurrentRecord() {
  if (currentRecord >= 1) return false;
  lastError = kErrRecordRange;
  ReportError(kErrRecordRange, kSubGoToRecord, DiskName().c_str());
  return true;
}

bool DbfFile::DeleteRecord() {
  if (recordBuffer.empty() || RefuseWithoutCurrentRecord()) return false;
  recordBuffer[0] = '*';
  ChangeFlags[0] = 1;
  return WriteRecord(currentRecord);
}

bool DbfFile::RecallRecord() {
  if (recordBuffer.empty() || RefuseWithoutCurrentRecord()) return false;
  recordBuffer[0] = ' ';
  ChangeFlags[0] = 1;
  return WriteRecord(currentRecord);
}

// ---- Protocol locks -------------------------------------------------------

bool DbfFile::LockRange(uint32_t offset, uint32_t length) {
  if (!lockingEnabled) return true;
  if (!rangeLocked) lockCount = 0;
  if (!fileLocked && !LockRegion(offset, length)) {
    ReportResult(lastError, kSubLock);
    return false;
  }
  ++lockCount;
  return true;
}

bool DbfFile::LockAppend() { return LockRange(recordLockBase, 1); }

bool DbfFile::LockRecord() {
  const uint32_t n = static_cast<uint32_t>(currentRecord);
  uint32_t offset = 0;
  switch (lockProtocol) {
    case 1:  // DB4Lock
      offset = recordLockBase - n - 1;
      break;
    case 2:  // ClipLock
      offset = fileLockBase + n;
      break;
    case 0:  // Default
    case 3:  // FoxLock
      offset = IndexLockRange() ? recordLockBase - n
                                : fileLockBase + static_cast<uint32_t>(headerLength) +
                                      (n - 1) * static_cast<uint32_t>(recordLength);
      break;
    default:
      // No record region is defined for another protocol value.
      lastError = kErrInvalidParameter;
      ReportResult(lastError, kSubLock);
      return false;
  }
  return LockRange(offset, 1);
}

bool DbfFile::IndexLockRange() { return false; }

bool DbfFile::LockTable() {
  fileLocked = false;
  const bool locked = LockRange(fileLockBase, fileLockLength);
  if (locked) RefreshHeader();
  fileLocked = locked;
  lockedFileSize = locked ? refreshedFileSize : -1;
  return fileLocked;
}

bool DbfFile::LockWholeFile() {
  fileLocked = false;
  const bool locked = LockRange(0, wholeFileLength);
  RefreshHeader();
  fileLocked = locked;
  lockedFileSize = locked ? refreshedFileSize : -1;
  return fileLocked;
}

bool DbfFile::ReleaseLock() {
  lockedFileSize = -1;
  if (!rangeLocked) {
    lockCount = 0;
    // A table lock on a file without locking holds no range, but its
    // deferred header is still due now.
    if (fileLocked) {
      fileLocked = false;
      WriteHeader(false);
    }
    return true;
  }
  if (lockCount > 0) --lockCount;
  if (lockCount > 0) return true;
  // The region is let go and the flag cleared however the header write ends.
  ScopeExit unlock([this] {
    fileLocked = false;
    if (std::uncaught_exceptions() > 0) {
      ++reportSuppress;
      Unlock();
      --reportSuppress;
    } else {
      Unlock();
    }
  });
  if (fileLocked) WriteHeader(false);
  return true;
}

// ---- Flush, close, lock protocol ------------------------------------------

bool DbfFile::Flush() {
  if (state != kDbfWritten) return true;
  const uint8_t policy = flushPolicy;
  flushPolicy = 0;
  ScopeExit restore([this, policy] { flushPolicy = policy; });
  if (!WriteHeader(false)) return false;
  // A header that did not reach the file has reported itself; nothing after
  // it is on disk as it should be.
  if (state != kDbfOpen) return false;
  const bool result = DiskFile::Flush();
  // The memo files of one table share one handle: one flush serves them all.
  for (FieldDescriptor& field : fields) {
    if (field.memoFile) {
      field.memoFile->Flush();
      break;
    }
  }
  Notify(kNotifyFlushed, currentRecord);
  return result;
}

bool DbfFile::Close() {
  // Memos written for a record that was not written are not kept.
  DiscardPendingMemos();
  for (FieldDescriptor& field : fields) field.memoFile.reset();
  if (state <= kDbfClosed) return false;
  // The header lock is this object's own, held beside the range lock on a
  // handle that other objects may share: it goes before the handle does (the
  // range lock goes in DiskFile::Close), also when a report raises.
  const auto releaseHeaderLock = [this] {
    if (headerLockDepth > 0 && lockingEnabled && !fileLocked && !closed) {
      UnlockBytes(0, kHeaderLockLength);
    }
    headerLockDepth = 0;
  };
  ScopeExit closedState([this, releaseHeaderLock] {
    releaseHeaderLock();
    lockCount = 0;
    fileLocked = false;
    state = kDbfClosed;
  });
  if (state == kDbfWritten) {
    RefreshHeader();
    WriteHeader(false);
    // A header that did not reach the file has reported itself; the handle
    // is left open (the destructor lets it go) and the answer is false.
    if (state != kDbfOpen) return false;
  }
  releaseHeaderLock();
  DiskFile::Close();
  return true;
}

void DbfFile::SetLockProtocol(uint8_t protocol) {
  DiskFile::SetLockProtocol(protocol);
  for (FieldDescriptor& field : fields) {
    if (field.memoFile) field.memoFile->SetLockProtocol(protocol);
  }
}

}  // namespace vestrel
