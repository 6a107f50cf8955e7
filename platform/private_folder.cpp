#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"

namespace platform {

namespace {

// Reads up to `size` bytes; the count read, or -1.
ssize_t ReadAll(int fd, unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Makes `path` and its missing parents; the last one with `mode`, the
// parents as the user's umask says.
bool MakeFolders(const std::string& path, mode_t mode) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) close(fd_);
}

PrivateStatus PrivateFolder::Fail(int error) {
  error_ = error;
  return PrivateStatus::kSystemError;
}

PrivateStatus PrivateFolder::Open(const std::string& path, bool create) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // The folder is looked at without following a link in its last part, so a
  // link put there by someone else is refused, never followed.
  struct stat seen;
  if (lstat(path.c_str(), &seen) != 0) {
    if (errno != ENOENT) return Fail(errno);
    if (!create) return PrivateStatus::kMissing;
    if (!MakeFolders(path, 0700)) return Fail(errno);
    if (lstat(path.c_str(), &seen) != 0) return Fail(errno);
  }
  if (S_ISLNK(seen.st_mode)) return PrivateStatus::kSymlink;
  if (!S_ISDIR(seen.st_mode)) return PrivateStatus::kNotRegular;

  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? PrivateStatus::kSymlink : Fail(errno);
  Descriptor folder(fd);
  // The checks that count are made on the open folder itself.
  struct stat st;
  if (fstat(fd, &st) != 0) return Fail(errno);
  if (!S_ISDIR(st.st_mode)) return PrivateStatus::kNotRegular;
  if (st.st_uid != geteuid()) return PrivateStatus::kNotOwned;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return PrivateStatus::kOpenToOthers;
  fd_ = folder.Release();
  return PrivateStatus::kOk;
}

PrivateStatus PrivateFolder::Read(const char* name, unsigned char* out, size_t size) {
  if (fd_ < 0) return Fail(EBADF);
  // Without waiting: opening a pipe to read would wait for a writer, before
  // the check below could refuse it.
  Descriptor file(openat(fd_, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT) return PrivateStatus::kMissing;
    if (errno == ELOOP) return PrivateStatus::kSymlink;
    return Fail(errno);
  }
  struct stat st;
  if (fstat(file.get(), &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return PrivateStatus::kNotRegular;
  if (st.st_uid != geteuid()) return PrivateStatus::kNotOwned;
  if (st.st_mode & (S_IRWXG | S_IRWXO)) return PrivateStatus::kOpenToOthers;
  if (st.st_size != static_cast<off_t>(size)) return PrivateStatus::kWrongSize;
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(errno);

  const ssize_t got = ReadAll(file.get(), out, size);
  if (got < 0) return Fail(errno);
  unsigned char more = 0;
  const ssize_t extra = ReadAll(file.get(), &more, 1);
  more = 0;
  if (static_cast<size_t>(got) != size || extra != 0) return PrivateStatus::kWrongSize;
  return PrivateStatus::kOk;
}

PrivateStatus PrivateFolder::CreateNew(const char* name, const unsigned char* bytes, size_t size) {
  if (fd_ < 0) return Fail(EBADF);
  WholeFileOptions options;
  options.sync = true;
  options.newMode = S_IRUSR | S_IWUSR;
  int error = 0;
  const int32_t code = CreateFileWhole(
      fd_, name, std::string_view(reinterpret_cast<const char*>(bytes), size), options, &error);
  if (code == kErrorFileExists) return PrivateStatus::kExists;
  if (code != kErrorSuccess) return Fail(error);
  return PrivateStatus::kOk;
}

}  // namespace platform
