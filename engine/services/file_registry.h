// The process-wide state behind DiskFile: FileMutex, held for the whole of
// every operation that touches a handle, and OpenFileRegistry, the list of
// open DiskFile objects through which objects on one path share one OS
// handle. Both live from StartFileRegistry to StopFileRegistry (engine start
// and the end-of-program step); the count of objects on each shared handle
// outlives them, so a handle is closed exactly once, by its last user.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/services/object_list.h"
#include "platform/file_io.h"

namespace vestrel {

class DiskFile;

// Recursive: Write calls Flush, and Open calls LockRegion and Unlock, while
// holding it; code run by the message pump during a retry may enter again.
std::recursive_mutex& FileMutex();

// Holds FileMutex for its lifetime while the registry is running, and
// nothing once the end-of-program step has run.
class FileMutexGuard {
 public:
  FileMutexGuard();
  ~FileMutexGuard();
  FileMutexGuard(const FileMutexGuard&) = delete;
  FileMutexGuard& operator=(const FileMutexGuard&) = delete;

 private:
  bool locked_;
};

// Borrows its entries: neither removing one nor disposing of the list
// disposes of a DiskFile.
class OpenFileRegistry : public ObjectList {
 public:
  OpenFileRegistry();
  ~OpenFileRegistry() override;
  void FreeItem(EngineObject* item) override;

  // The first registered file whose fileName equals `fileName` byte for byte
  // and that reaches the same file on disk (`diskPath`), or nullptr. Two
  // names that differ only in case are one name here, yet on a case-
  // sensitive disk they can be two files, which must not share a handle.
  DiskFile* Find(const std::string& fileName, const std::string& diskPath) const;
  void Add(DiskFile* file);
  void Remove(DiskFile* file);
};

// The registry, or nullptr before the engine starts and after the end of the
// program step.
OpenFileRegistry* FileRegistry();

// Creates an empty registry and lets FileMutex be taken (engine start).
void StartFileRegistry();
// End of program: every registered file that holds a range lock has it
// unlocked once (no retry, nothing reported); then the registry is disposed
// of (not the files) and FileMutex is no longer taken.
void StopFileRegistry();

// Users of a shared handle. ShareHandle counts one more; ReleaseHandle one
// fewer and answers how many are left.
void ShareHandle(platform::Handle h);
int32_t ReleaseHandle(platform::Handle h);
int32_t HandleUsers(platform::Handle h);

}  // namespace vestrel
