// A folder's entries, on POSIX.
//
// The trap: fsync(2) of a file makes its bytes durable, not its name. A file
// just made (or a name just removed) is durable only once the folder that
// holds the entry has been synced as well, through a descriptor of its own.
#include "platform/folder_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault_injection.h"
#include "platform/os_error.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int32_t RemoveFile(const std::string& path) {
  if (int32_t fault = TakeFault(FaultOp::kRemove)) return fault;
  // A folder answers EISDIR, which the table gives as 5.
  return unlink(path.c_str()) == 0 ? kErrorSuccess : WindowsCodeFromErrno(errno);
}

int32_t RenameFile(const std::string& from, const std::string& to) {
  if (int32_t fault = TakeFault(FaultOp::kRename)) return fault;
  return rename(from.c_str(), to.c_str()) == 0 ? kErrorSuccess : WindowsCodeFromErrno(errno);
}

int32_t LinkFile(const std::string& existing, const std::string& added) {
  if (int32_t fault = TakeFault(FaultOp::kLink)) return fault;
  if (link(existing.c_str(), added.c_str()) == 0) return kErrorSuccess;
  // A file system that keeps no second names (FAT, some network shares).
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) return kErrorNotSupported;
  return WindowsCodeFromErrno(errno);
}

int32_t SyncFolderOf(const std::string& path) {
  if (int32_t fault = TakeFault(FaultOp::kFlush)) return fault;
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return WindowsCodeFromErrno(errno);
  int32_t code = kErrorSuccess;
  // A file system that keeps no entries of its own to sync says EINVAL.
  if (fsync(fd) != 0 && errno != EINVAL) code = WindowsCodeFromErrno(errno);
  close(fd);
  return code;
}

}  // namespace platform
