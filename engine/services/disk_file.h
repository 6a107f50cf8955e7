// DiskFile: one open file of the engine. Positioned reads and writes that
// retry a failed transfer for two to three seconds, size, truncation, flush,
// at most one locked byte range, and one report per failure through the
// overridable ReportError. Objects on the same path share one OS handle
// through the open-file registry; the last one to close closes it.
// Single-threaded (the user-interface thread); operations hold FileMutex.
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/engine_object.h"
#include "platform/file_io.h"

namespace vestrel {

// Seconds that a failed read, write, lock or unlock keeps being retried.
inline constexpr uint16_t LockRetrySeconds = 2;

// What the lock probe of Open found when it tried to lock byte 0 of a shared
// file. Only a file system that cannot lock at all turns locking off: a byte
// held by another program is that program's header lock or append, and
// writing without locks beside it would overwrite its records.
enum class LockProbe : uint8_t {
  kNotRun,         // no probe: not shared, read-only, or not open yet
  kFree,           // byte 0 could be locked: locking is on
  kHeldElsewhere,  // the lock was refused (another program holds byte 0): locking stays on
  kUnsupported,    // the file system cannot lock (ENOLCK, EOPNOTSUPP, EINVAL): locking is off
};

// "not run", "free", "held elsewhere", "unsupported".
const char* LockProbeName(LockProbe probe);

class DiskFile : public EngineObject {
 public:
  // Never fails and never touches the file beyond reading its attributes.
  // `name` is expanded with FullPath; `openMode` holds the access in bits 0-2
  // and the sharing in bits 4-7 (platform/file_io.h).
  DiskFile(const std::string& name, uint8_t openMode);
  // Closes with DiskFile::Close (a descendant that overrides Close calls its
  // own in its destructor). A report raised while closing ends here: it
  // cannot leave a destructor.
  ~DiskFile() override;

  // Virtual operations, in slot order after the destructor.
  virtual void ReportError(int32_t code, int32_t subcode, const char* text);
  virtual bool Close();
  // Size in bytes, or -1 after a reported failure; `position` is unchanged.
  virtual int32_t FileSize();
  virtual bool Flush();
  virtual bool LockAllBytes();
  // Never reports: callers report a failed lock with subcode 1112.
  virtual bool LockRegion(uint32_t offset, uint32_t length);
  // Offset -1 means `position`. A short read answers false with lastError
  // 221, unreported, and still moves `position` by `count`.
  virtual bool Read(int32_t offset, void* buffer, int32_t count);
  virtual bool Open();
  virtual bool Create();
  virtual void SetLockProtocol(uint8_t protocol);
  virtual void ReportProgress(int32_t done, int32_t total);
  virtual bool Truncate(int32_t offset);
  virtual bool Unlock();
  virtual bool Write(int32_t offset, const void* buffer, int32_t count);

  // True for code 0, or while reportSuppress is above 0 (the code stays in
  // lastError); otherwise reports (code, subcode, on-disk path) and answers
  // false.
  bool ReportResult(int32_t code, int32_t subcode);
  bool SetFlushPolicy(uint8_t value);

  // Locks (offset, length) on the handle outside the one-range bookkeeping,
  // with LockRegion's retry rule; answers 0 or the code. Unreported. For locks
  // such as a table's header lock that are held beside a range lock.
  int32_t LockBytes(uint32_t offset, uint32_t length);
  // Releases such a lock once; answers 0 or the code. Unreported.
  int32_t UnlockBytes(uint32_t offset, uint32_t length);

  // Ends the file at `size`, without Truncate's rule that a shared file
  // needs the whole-file lock: for taking back the bytes of an append that
  // failed, which lie past the end every cooperating program knows, while
  // the lock that serialises appends is held. Answers 0 or the code, once,
  // without the retry window. Unreported.
  int32_t CutBack(int32_t size);

  // The path as expanded, in the caller's spelling; and the name through
  // which the file is reached on disk (the text of every report).
  const std::string& FullName() const { return fullPath; }
  const std::string& DiskName() const { return diskPath; }

  platform::Handle handle = platform::kNoHandle;
  int32_t lastError = 0;
  bool existedAtStart = false;
  // Full path upper-cased; only compared with other names in the registry.
  std::string fileName;
  int32_t position = 0;
  bool lockingEnabled = false;
  uint8_t openMode = 0;
  uint8_t flushPolicy = 0;
  bool readOnly = false;
  int32_t lastCount = 0;
  bool rangeLocked = false;
  bool wholeFileLocked = false;
  uint32_t lockOffset = 0;
  uint32_t lockLength = 0;
  int32_t reportSuppress = 0;
  bool dirty = false;
  bool closed = true;
  bool autoLock = true;
  uint32_t wholeFileLength = 0xFFFFFFFF;
  uint32_t fileLockBase = 0;
  uint32_t recordLockBase = 0;
  uint32_t fileLockLength = 0;
  uint8_t lockProtocol = 0;
  int32_t readCount = 0;
  int32_t writeCount = 0;
  // The outcome of the lock probe of the last Open that made a handle; an
  // object that took over a shared handle has its owner's outcome.
  LockProbe lockProbe = LockProbe::kNotRun;

 private:
  // One lock attempt on byte 0 of a newly opened shared file, without the
  // retry window (waiting would change nothing: locking stays on whatever
  // another program does with the byte); sets lockProbe and, only when the
  // file system cannot lock, clears lockingEnabled.
  // REQUIRES: FileMutex held, a handle of this object's own.
  void ProbeLocking();
  // Points `diskPath` at the file as it is now found on disk.
  void LocateOnDisk();
  // Leaves the shared handle to the other objects on it.
  void LetGoOfHandle();
  // One read or write at `offset` (-1: position) with the retry window;
  // sets lastError, lastCount and, on success, position.
  // REQUIRES: FileMutex held.
  template <typename Call>
  void Transfer(int32_t offset, int32_t count, Call&& call);

  std::string fullPath;
  std::string diskPath;
};

}  // namespace vestrel
