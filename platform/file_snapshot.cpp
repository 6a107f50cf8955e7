// Reading a file whole, on POSIX.
//
// The trap: opening a named pipe for reading waits until a writer opens it,
// so a pipe where a settings file should be would hang the program. The open
// never waits (O_NONBLOCK), and the kind of file is checked on the open
// descriptor before the first read.
#include "platform/file_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/descriptor.h"
#include "platform/fault_injection.h"
#include "platform/os_error.h"

namespace platform {
namespace {

constexpr size_t kReadChunk = 1 << 20;

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedNs = Nanoseconds(st.st_mtim);
  stamp.changedNs = Nanoseconds(st.st_ctim);
  return stamp;
}

}  // namespace

int32_t StampFile(const std::string& path, FileStamp* out) {
  *out = FileStamp{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? kErrorSuccess : WindowsCodeFromErrno(errno);
  }
  *out = StampOf(st);
  return kErrorSuccess;
}

int32_t ReadFileWhole(const std::string& path, std::string* bytes, FileStamp* stamp) {
  bytes->clear();
  *stamp = FileStamp{};
  if (int32_t fault = TakeFault(FaultOp::kOpen)) return fault;
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return errno == ENOENT ? kErrorSuccess : WindowsCodeFromErrno(errno);
  struct stat st;
  if (fstat(file.get(), &st) != 0) return WindowsCodeFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
  const FileStamp before = StampOf(st);
  // Room for one byte more than the size, to see the end of a file that
  // grew meanwhile without a second allocation.
  std::string read(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t size = 0;
  for (;;) {
    if (size == read.size()) read.resize(read.size() * 2);
    if (int32_t fault = TakeFault(FaultOp::kRead)) return fault;
    const ssize_t n =
        ::read(file.get(), read.data() + size, std::min(read.size() - size, kReadChunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WindowsCodeFromErrno(errno);
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  read.resize(size);
  *bytes = std::move(read);
  *stamp = before;
  return kErrorSuccess;
}

}  // namespace platform
