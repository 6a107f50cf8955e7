#include "engine/services/disk_file.h"

#include <limits>
#include <utility>

#include "engine/services/engine_error.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "engine/services/file_registry.h"
#include "engine/services/scope_exit.h"
#include "platform/clock.h"
#include "platform/code_pages.h"
#include "platform/message_pump.h"
#include "platform/os_error.h"

namespace vestrel {
namespace {

constexpr uint8_t kAccessBits = 0x07;

// Pauses of the retry window: the first short, so that a lock let go at
// once is taken at once, then doubling up to the longest, so that a program
// that waits for another uses next to no processor time.
constexpr int kFirstRetryPauseMs = 1;
constexpr int kLongestRetryPauseMs = 50;

// Repeats `attempt` (which answers whether to stop) until it stops or the
// seconds field of the clock passes its starting value + LockRetrySeconds.
// The user interface is pumped after each attempt, then the window pauses
// before the next one.
template <typename Attempt>
void RetryWindow(Attempt&& attempt) {
  const int s0 = platform::Now().second;
  const int deadline = s0 + LockRetrySeconds;
  int pause = kFirstRetryPauseMs;
  for (;;) {
    bool done = attempt();
    platform::PumpMessages();
    int now = platform::Now().second;
    if (now < s0) now += 60;
    if (done || now > deadline) return;
    platform::SleepMilliseconds(pause);
    pause = pause * 2 > kLongestRetryPauseMs ? kLongestRetryPauseMs : pause * 2;
  }
}

int32_t CheckTransfer(int32_t offset, int32_t count) {
  if (offset < 0) return kErrNegativeSeek;
  if (count < 0) return kErrInvalidParameter;
  if (int64_t{offset} + count > std::numeric_limits<int32_t>::max()) return kErrFileTooLarge;
  return 0;
}

// Call counts wrap instead of overflowing.
void CountOne(int32_t& counter) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

}  // namespace

DiskFile::DiskFile(const std::string& name, uint8_t mode) {
  fullPath = FullPath(name);
  fileName = platform::AnsiUpper(fullPath);
  openMode = mode;
  lockingEnabled = openMode > 8;
  platform::FileAttributes attributes;
  existedAtStart = platform::GetAttributes(fullPath, &attributes) == 0;
  // A file marked read-only on disk is opened for reading, whatever was asked.
  if (existedAtStart && attributes.readOnly) openMode &= static_cast<uint8_t>(~kAccessBits);
  readOnly = (openMode & kAccessBits) == 0;
  fileLockBase = 0x40000000;
  recordLockBase = 0x7FFFFFFE;
  fileLockLength = 0x3FFFFFFF;
  LocateOnDisk();
  kindTag = kKindDiskFile;
}

DiskFile::~DiskFile() {
  // A failure while closing has been reported to the error routine; the
  // exception of the default handler cannot leave a destructor.
  try {
    DiskFile::Close();
  } catch (...) {
  }
}

void DiskFile::LocateOnDisk() { diskPath = platform::FindOnDisk(fullPath); }

void DiskFile::ReportError(int32_t code, int32_t subcode, const char* text) {
  EngineError(code, subcode, text);
}

bool DiskFile::ReportResult(int32_t code, int32_t subcode) {
  if (code == 0 || reportSuppress > 0) return true;
  ReportError(code, subcode, diskPath.c_str());
  return false;
}

bool DiskFile::SetFlushPolicy(uint8_t value) {
  flushPolicy = value;
  return true;
}

bool DiskFile::Open() {
  {
    FileMutexGuard guard;
    lastError = 0;
    if (!closed) {
      // Already open: the handle it has is the one the registry would give.
      position = 0;
    } else {
      LocateOnDisk();
      OpenFileRegistry* registry = FileRegistry();
      DiskFile* owner = registry ? registry->Find(fileName, diskPath) : nullptr;
      if (owner) {
        handle = owner->handle;
        lockingEnabled = owner->lockingEnabled;
        lockProbe = owner->lockProbe;
        ShareHandle(handle);
      } else {
        lockProbe = LockProbe::kNotRun;
        lastError = platform::OpenFile(diskPath, openMode, &handle);
        if (lastError == 0) {
          ShareHandle(handle);
          if (!readOnly && lockingEnabled) ProbeLocking();
        }
      }
      if (lastError == 0) {
        position = 0;
        // Looked up again: the probe pumps messages, and the end-of-program
        // step may have run meanwhile.
        if (OpenFileRegistry* now = FileRegistry()) now->Add(this);
        closed = false;
      }
    }
  }
  return ReportResult(lastError, kSubOpen);
}

void DiskFile::ProbeLocking() {
  const int32_t code = platform::LockRange(handle, 0, 1);
  if (code == 0) {
    platform::UnlockRange(handle, 0, 1);
    lockProbe = LockProbe::kFree;
  } else if (code == platform::kErrorNotSupported) {
    lockingEnabled = false;
    lockProbe = LockProbe::kUnsupported;
  } else {
    lockProbe = LockProbe::kHeldElsewhere;
  }
}

const char* LockProbeName(LockProbe probe) {
  switch (probe) {
    case LockProbe::kNotRun:
      return "not run";
    case LockProbe::kFree:
      return "free";
    case LockProbe::kHeldElsewhere:
      return "held elsewhere";
    case LockProbe::kUnsupported:
      return "unsupported";
  }
  return "not run";
}

bool DiskFile::Create() {
  if (closed) LocateOnDisk();
  OpenFileRegistry* registry = FileRegistry();
  if (!closed || (registry && registry->Find(fileName, diskPath))) {
    lastError = kErrPathOpenInProcess;
  } else {
    FileMutexGuard guard;
    platform::Handle created = platform::kNoHandle;
    lastError = platform::CreateFile(diskPath, &created);
    if (lastError == 0) {
      platform::CloseFile(created);
      // A failed open has reported itself (and keeps its code in lastError
      // for a caller that suppresses reports); it is not a created file.
      if (!Open()) return false;
    }
  }
  return ReportResult(lastError, kSubCreate);
}

void DiskFile::LetGoOfHandle() {
  // A lock left on the shared handle would belong to nobody: the remaining
  // objects could not take it and other programs would wait for it until the
  // last one closed. Close has released it; this is for a report that raised.
  if (rangeLocked) platform::UnlockRange(handle, lockOffset, lockLength);
  rangeLocked = false;
  wholeFileLocked = false;
  ReleaseHandle(handle);
  closed = true;
  handle = platform::kNoHandle;
  position = 0;
}

bool DiskFile::Close() {
  if (closed) return true;
  lastError = 0;
  if (OpenFileRegistry* registry = FileRegistry()) registry->Remove(this);
  if (HandleUsers(handle) > 1) {
    ScopeExit letGo([this] { LetGoOfHandle(); });
    if (dirty) Flush();
    // The object's own range goes before the handle is left to the others.
    if (rangeLocked) Unlock();
    return true;
  }
  ScopeExit closeHandle([this] {
    platform::CloseFile(handle);
    ReleaseHandle(handle);
    closed = true;
    position = 0;
    handle = platform::kNoHandle;
  });
  if (rangeLocked) Unlock();
  return true;
}

int32_t DiskFile::FileSize() {
  int64_t size = -1;
  {
    FileMutexGuard guard;
    lastError = platform::GetFileSize(handle, &size);
    if (lastError == 0 && size > std::numeric_limits<int32_t>::max()) lastError = kErrFileTooLarge;
  }
  ReportResult(lastError, kSubFileSize);
  return lastError == 0 ? static_cast<int32_t>(size) : -1;
}

bool DiskFile::Flush() {
  if (!dirty) return true;
  if (closed) return false;
  {
    FileMutexGuard guard;
    lastError = platform::FlushFile(handle);
  }
  dirty = false;
  return ReportResult(lastError, kSubFlush);
}

template <typename Call>
void DiskFile::Transfer(int32_t offset, int32_t count, Call&& call) {
  if (offset == -1) offset = position;
  if (int32_t refusal = CheckTransfer(offset, count)) {
    lastError = refusal;
    lastCount = -1;
    return;
  }
  auto attempt = [&] {
    uint32_t done = 0;
    lastError = call(static_cast<uint32_t>(offset), &done);
    lastCount = lastError == 0 ? static_cast<int32_t>(done) : -1;
    if (lastError == 0) position = offset + count;
    return lastError == 0;
  };
  // A closed object has no handle that a retry could reach.
  if (!attempt() && handle != platform::kNoHandle) RetryWindow(attempt);
}

bool DiskFile::Read(int32_t offset, void* buffer, int32_t count) {
  {
    FileMutexGuard guard;
    Transfer(offset, count, [&](uint32_t at, uint32_t* done) {
      return platform::ReadAt(handle, at, buffer, static_cast<uint32_t>(count), done);
    });
  }
  bool result = ReportResult(lastError, kSubRead);
  if (lastError == 0) {
    CountOne(readCount);
    if (lastCount < count) {
      // The end of the file: not reported, the table file looks for it.
      lastError = kErrShortRead;
      return false;
    }
  }
  return result;
}

bool DiskFile::Write(int32_t offset, const void* buffer, int32_t count) {
  {
    FileMutexGuard guard;
    Transfer(offset, count, [&](uint32_t at, uint32_t* done) {
      return platform::WriteAt(handle, at, buffer, static_cast<uint32_t>(count), done);
    });
    if (lastError == 0) {
      CountOne(writeCount);
      dirty = true;
      // A failed flush has reported itself; the write must not report again.
      if (flushPolicy == 1 && !Flush()) return false;
    }
  }
  return ReportResult(lastError, kSubWrite);
}

bool DiskFile::Truncate(int32_t offset) {
  {
    FileMutexGuard guard;
    lastError = 0;
    if (readOnly || (lockingEnabled && !wholeFileLocked)) {
      lastError = kErrTruncateRefused;
    } else {
      if (offset == -1) offset = position;
      lastError = offset < 0 ? kErrNegativeSeek
                             : platform::SetEndOfFile(handle, static_cast<uint32_t>(offset));
    }
  }
  return ReportResult(lastError, kSubTruncate);
}

int32_t DiskFile::LockBytes(uint32_t offset, uint32_t length) {
  FileMutexGuard guard;
  int32_t code = 0;
  // Codes 0 and 1 end at once; a lock held elsewhere may go away.
  auto attempt = [&] {
    code = platform::LockRange(handle, offset, length);
    return code < 2;
  };
  if (!attempt() && handle != platform::kNoHandle) RetryWindow(attempt);
  return code;
}

int32_t DiskFile::UnlockBytes(uint32_t offset, uint32_t length) {
  FileMutexGuard guard;
  int32_t code = 0;
  auto attempt = [&] {
    code = platform::UnlockRange(handle, offset, length);
    return code < 2;
  };
  if (!attempt() && handle != platform::kNoHandle) RetryWindow(attempt);
  return code;
}

int32_t DiskFile::CutBack(int32_t size) {
  FileMutexGuard guard;
  if (readOnly) return kErrTruncateRefused;
  if (size < 0) return kErrNegativeSeek;
  return platform::SetEndOfFile(handle, static_cast<uint32_t>(size));
}

bool DiskFile::LockRegion(uint32_t offset, uint32_t length) {
  FileMutexGuard guard;
  if (!lockingEnabled) {
    lastError = kErrLockingDisabled;
    return false;
  }
  if (rangeLocked) {
    // One range per object. A refused second range leaves the first held.
    lastError = offset == lockOffset && length == lockLength ? 0 : kErrLockConflict;
    return lastError == 0;
  }
  lockOffset = offset;
  lockLength = length;
  lastError = LockBytes(offset, length);
  rangeLocked = lastError == 0;
  if (rangeLocked) wholeFileLocked = offset == 0 && length == wholeFileLength;
  return rangeLocked;
}

bool DiskFile::LockAllBytes() { return lockingEnabled ? LockRegion(0, wholeFileLength) : true; }

bool DiskFile::Unlock() {
  bool flushed = true;
  int32_t unlockCode = 0;
  {
    FileMutexGuard guard;
    lastError = 0;
    wholeFileLocked = false;
    const bool held = rangeLocked;
    ScopeExit forget([this] { rangeLocked = false; });
    if (held) unlockCode = lastError = UnlockBytes(lockOffset, lockLength);
    if (held && flushPolicy == 3 && !readOnly) flushed = Flush();
  }
  // The unlock's own failure is the one to report, even when the flush after
  // it went well; a failed flush has already reported itself.
  if (unlockCode != 0) {
    lastError = unlockCode;
  } else if (!flushed) {
    return false;
  }
  return ReportResult(lastError, kSubUnlock);
}

void DiskFile::SetLockProtocol(uint8_t protocol) {
  lockProtocol = protocol;
  switch (protocol) {
    case 0:  // Default
    case 3:  // FoxLock
      fileLockBase = 0x40000000;
      recordLockBase = 0x7FFFFFFE;
      fileLockLength = 0x3FFFFFFF;
      break;
    case 1:  // DB4Lock
      fileLockBase = 0x40000000;
      recordLockBase = 0xEFFFFFFF;
      fileLockLength = 0xB0000000;
      break;
    case 2:  // ClipLock
      fileLockBase = 1000000000;
      recordLockBase = 1000000000;
      fileLockLength = 1000000000;
      break;
    default:
      break;
  }
}

void DiskFile::ReportProgress(int32_t, int32_t) {}

}  // namespace vestrel
