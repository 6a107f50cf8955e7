#include "settings/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wareloom {

namespace {

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; it is then no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and answers whether the close went well.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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

bool SyncFile(const std::string& path) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

bool SyncFolder(const std::string& folder) {
  Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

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
  Descriptor file(openat(fd_, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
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
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    temporary = std::string(name) + ".new-" + std::to_string(getpid()) + "-" +
                std::to_string(now.tv_nsec) + "-" + std::to_string(attempt);
    fd = openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
    if (fd < 0 && errno != EEXIST) return Fail(errno);
  }
  if (fd < 0) return Fail(EEXIST);
  Descriptor file(fd);
  // The temporary file goes again whatever happens below: once linked, the
  // key lives on under its own name.
  struct Remover {
    int folder;
    const std::string& name;
    ~Remover() { unlinkat(folder, name.c_str(), 0); }
  } remover{fd_, temporary};

  if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) return Fail(errno);
  if (!WriteAll(fd, bytes, size)) return Fail(errno ? errno : ENOSPC);
  if (fsync(fd) != 0) return Fail(errno);
  if (!file.Close()) return Fail(errno);
  if (linkat(fd_, temporary.c_str(), fd_, name, 0) != 0) {
    return errno == EEXIST ? PrivateStatus::kExists : Fail(errno);
  }
  if (fsync(fd_) != 0) return Fail(errno);
  return PrivateStatus::kOk;
}

}  // namespace wareloom
