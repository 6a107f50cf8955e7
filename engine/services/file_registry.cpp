#include "engine/services/file_registry.h"

#include <memory>
#include <unordered_map>

#include "engine/services/disk_file.h"

namespace vestrel {
namespace {

struct SharedHandle {
  int32_t users = 0;
};

std::unique_ptr<OpenFileRegistry>& Registry() {
  static std::unique_ptr<OpenFileRegistry> registry;
  return registry;
}

std::unordered_map<platform::Handle, SharedHandle>& Shares() {
  static std::unordered_map<platform::Handle, SharedHandle> shares;
  return shares;
}

// The mutex itself is never destroyed: the end-of-program step may run inside
// an operation that holds it (a quit during a retry), and that operation's
// guard still has to let go of it.
bool mutexInUse = false;

}  // namespace

std::recursive_mutex& FileMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

FileMutexGuard::FileMutexGuard() : locked_(mutexInUse) {
  if (locked_) FileMutex().lock();
}

FileMutexGuard::~FileMutexGuard() {
  if (locked_) FileMutex().unlock();
}

OpenFileRegistry::OpenFileRegistry() : ObjectList(32, 16) {}

OpenFileRegistry::~OpenFileRegistry() {
  SetLimit(0);
  // ~ObjectList frees its entries with its own FreeItem, which disposes of
  // them; the files are borrowed, so the list forgets them first.
  DeleteAll();
}

void OpenFileRegistry::FreeItem(EngineObject*) {}

DiskFile* OpenFileRegistry::Find(const std::string& fileName, const std::string& diskPath) const {
  for (int32_t i = 0; i < count; ++i) {
    auto* file = static_cast<DiskFile*>(items[i]);
    if (file->fileName == fileName && file->DiskName() == diskPath) return file;
  }
  return nullptr;
}

void OpenFileRegistry::Add(DiskFile* file) {
  if (IndexOf(file) < 0) Insert(file);
}

void OpenFileRegistry::Remove(DiskFile* file) {
  int32_t index = IndexOf(file);
  if (index >= 0) AtDelete(index);
}

OpenFileRegistry* FileRegistry() { return Registry().get(); }

void StartFileRegistry() {
  if (!Registry()) Registry() = std::make_unique<OpenFileRegistry>();
  mutexInUse = true;
}

void StopFileRegistry() {
  std::unique_ptr<OpenFileRegistry>& registry = Registry();
  if (registry) {
    for (int32_t i = 0; i < registry->Count(); ++i) {
      auto* file = static_cast<DiskFile*>(registry->At(i));
      if (!file->rangeLocked) continue;
      platform::UnlockRange(file->handle, file->lockOffset, file->lockLength);
      file->rangeLocked = false;
      file->wholeFileLocked = false;
    }
    registry.reset();
  }
  mutexInUse = false;
}

void ShareHandle(platform::Handle h) { ++Shares()[h].users; }

int32_t ReleaseHandle(platform::Handle h) {
  auto it = Shares().find(h);
  if (it == Shares().end()) return 0;
  int32_t left = --it->second.users;
  // The handle closes with its last user, and its locks go with it.
  if (left <= 0) {
    Shares().erase(it);
    return 0;
  }
  return left;
}

int32_t HandleUsers(platform::Handle h) {
  auto it = Shares().find(h);
  return it == Shares().end() ? 0 : it->second.users;
}

}  // namespace vestrel
