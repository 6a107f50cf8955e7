// POSIX file calls behind the engine's files.
//
// Divisions: the handle table; names on disk; share-mode locks; opening and
// closing; transfers; byte-range locks.
//
// The trap: classic POSIX record locks (F_SETLK) belong to the process and
// vanish when any descriptor of the file is closed, and they never conflict
// within one process. Windows locks belong to the handle. Open-file-
// description locks (F_OFD_SETLK) belong to the open description, conflict
// between two descriptions in one process and survive the closing of other
// descriptors, so they are used throughout. What they still lack is kept in
// the handle table: a Windows handle cannot lock a range that overlaps one it
// holds, and it can only unlock exactly a range it holds.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/os_error.h"

namespace platform {
namespace {

// ---------------------------------------------------------------- handle table

struct HeldRange {
  uint32_t offset;
  uint32_t length;
};

struct OpenState {
  bool canRead = false;  // the caller's access, enforced here as Windows does
  bool canWrite = false;
  bool fdWritable = false;  // the descriptor may take write locks
  int shareFd = -1;         // a second, writable descriptor that holds only the share lock
  std::vector<HeldRange> held;
};

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<int, OpenState>& Table() {
  static std::unordered_map<int, OpenState> table;
  return table;
}

struct Access {
  bool canRead = false;
  bool canWrite = false;
};

// The access of `h`; false for a handle that is not open.
bool Lookup(Handle h, Access* out) {
  std::lock_guard<std::mutex> guard(TableMutex());
  auto it = Table().find(h);
  if (it == Table().end()) return false;
  if (out) *out = {it->second.canRead, it->second.canWrite};
  return true;
}

int32_t Errno(ErrnoContext context = ErrnoContext::kFile) {
  return WindowsCodeFromErrno(errno, context);
}

// ---------------------------------------------------------------- names on disk

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` that matches `name` without regard to ASCII case;
// the first in byte order when several do. Empty when none does.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (EqualsIgnoringAsciiCase(entry->d_name, name.c_str()) &&
        (best.empty() || best > entry->d_name)) {
      best = entry->d_name;
    }
  }
  closedir(dir);
  return best;
}

// Windows tells a missing folder (3) from a missing file (2); POSIX says
// ENOENT for both.
int32_t MissingCode(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return kErrorFileNotFound;
  struct stat st;
  std::string folder = path.substr(0, slash);
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorFileNotFound;
  return kErrorPathNotFound;
}

int32_t PathErrno(const std::string& path) {
  if (errno == ENOENT) return MissingCode(path);
  return Errno();
}

// ---------------------------------------------------------------- share-mode locks
//
// The share bits of an open are kept with one OFD lock on kShareLockByte: a
// read lock for deny-none, a write lock for every other share mode, so that
// an open that denies sharing and any other open of the file refuse each
// other (32). The trap: a write lock needs a descriptor opened for writing,
// and a read lock excludes only write locks, so an exclusive open without
// write access would exclude nobody who shares. Such an open takes its write
// lock through a second descriptor of the same file, opened write-only and
// used for nothing else, wherever this user may write the file. Where the
// user may not write it at all, only the read lock is possible and the gap
// stays: such an open keeps out opens that deny sharing, not deny-none opens.
// flock is no way out: on network file systems Linux emulates it with
// whole-file byte-range locks, which would collide with the protocol locks.

// One byte above every protocol region (the 32-bit offsets and lengths of the
// engine reach 0x1FFFFFFFE at most, and range locks step over this byte).
constexpr off_t kShareLockByte = 0x100000000LL;

// Sets an OFD lock; answers 0 or errno.
int OfdLock(int fd, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// A deny-none open shares the byte with other deny-none opens (read lock);
// every other share mode keeps it to itself (write lock). A descriptor
// without write access can only take the read lock. On a file system that
// cannot lock at all no share mode can be kept: the open goes ahead without
// the lock, as it would on Windows over such a file system, and the lock
// probe of the engine then finds that locking is not supported.
int32_t TakeShareLock(int fd, bool exclusive, bool fdWritable) {
  short type = exclusive && fdWritable ? F_WRLCK : F_RDLCK;
  int err = OfdLock(fd, type, kShareLockByte, 1);
  int32_t code = err == 0 ? kErrorSuccess : WindowsCodeFromErrno(err, ErrnoContext::kShareLock);
  return code == kErrorNotSupported ? kErrorSuccess : code;
}

// ---------------------------------------------------------------- opening and closing

// Handle 0 means "no handle", so a descriptor 0 (standard input was closed)
// is moved up before anything is locked through it.
int MoveAboveZero(int fd) {
  if (fd != 0) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  int err = errno;
  close(fd);
  errno = err;
  return moved;
}

// The open itself: O_NONBLOCK only so that a FIFO cannot hang the open; it is
// cleared at once.
int OpenDescriptor(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  fd = MoveAboveZero(fd);
  if (fd < 0) return -1;
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// The second descriptor for the share lock of an open without write access:
// write-only, and only when it reaches the file that `opened` describes (the
// name may have been pointed elsewhere meanwhile). -1 where this user may not
// write the file.
int OpenShareDescriptor(const std::string& path, const struct stat& opened) {
  int fd = OpenDescriptor(path, O_WRONLY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != opened.st_dev || st.st_ino != opened.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

void Register(int fd, const OpenState& state) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Table()[fd] = state;
}

int32_t CloseUnregistered(int fd, int32_t code) {
  close(fd);
  return code;
}

// ---------------------------------------------------------------- byte-range locks

// The kernel pieces of a range: the range itself, minus the share-lock byte
// when the range reaches over it.
int LockPieces(int fd, short type, uint32_t offset, uint32_t length) {
  off_t start = offset;
  off_t end = start + static_cast<off_t>(length);
  if (start < kShareLockByte && end > kShareLockByte) {
    int err = OfdLock(fd, type, start, kShareLockByte - start);
    if (err != 0) return err;
    if (end > kShareLockByte + 1) {
      err = OfdLock(fd, type, kShareLockByte + 1, end - kShareLockByte - 1);
      if (err != 0 && type != F_UNLCK) OfdLock(fd, F_UNLCK, start, kShareLockByte - start);
    }
    return err;
  }
  return OfdLock(fd, type, start, end - start);
}

bool Overlaps(const HeldRange& held, uint32_t offset, uint32_t length) {
  if (held.length == 0 || length == 0) return false;
  uint64_t heldEnd = uint64_t{held.offset} + held.length;
  uint64_t end = uint64_t{offset} + length;
  return offset < heldEnd && held.offset < end;
}

}  // namespace

std::string FindOnDisk(const std::string& path) {
  if (path.empty() || EntryExists(path)) return path;
  std::string resolved = path.front() == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty()) continue;
    std::string exact = Join(resolved, name);
    if (name == "." || name == ".." || EntryExists(exact)) {
      resolved = exact;
      continue;
    }
    std::string match = MatchInFolder(resolved, name);
    if (match.empty()) {
      // Nothing below a missing entry can exist: keep the rest as given.
      resolved = exact;
      if (pos < path.size()) resolved = Join(resolved, path.substr(pos));
      return resolved;
    }
    resolved = Join(resolved, match);
  }
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

int32_t GetCurrentFolder(std::string* out) {
  out->clear();
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) break;
    if (errno != ERANGE) return Errno();
    buffer.resize(buffer.size() * 2);
  }
  // Linux marks a folder that cannot be reached from the root (removed, or
  // outside a changed root) by a name that does not start at the root.
  if (buffer[0] != '/') return kErrorFileNotFound;
  *out = buffer.data();
  return kErrorSuccess;
}

int32_t GetAttributes(const std::string& path, FileAttributes* out) {
  *out = FileAttributes{};
  if (int32_t fault = TakeFault(FaultOp::kAttributes)) return fault;
  std::string real = FindOnDisk(path);
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return PathErrno(real);
  out->exists = true;
  // A file without any write bit counts as marked read-only even for root,
  // who may write it anyway: the mark is the owner's intent.
  out->readOnly = access(real.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;
  return kErrorSuccess;
}

int32_t ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* out,
                        FileKind* kind) {
  out->clear();
  *kind = FileKind::kRegular;
  if (int32_t fault = TakeFault(FaultOp::kOpen)) return fault;
  const int fd = OpenDescriptor(path, O_RDONLY);
  if (fd < 0) return PathErrno(path);
  struct stat st;
  if (fstat(fd, &st) != 0) return CloseUnregistered(fd, Errno());
  if (!S_ISREG(st.st_mode)) {
    *kind = S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
    return CloseUnregistered(fd, kErrorAccessDenied);
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    return CloseUnregistered(fd, kErrorFileTooLarge);
  out->resize(static_cast<size_t>(st.st_size));
  size_t total = 0;
  // To the end, also when the file grew or shrank since fstat; never past
  // the limit.
  for (;;) {
    if (total == out->size()) {
      if (total > maxBytes) {
        out->clear();
        return CloseUnregistered(fd, kErrorFileTooLarge);
      }
      out->resize(total + std::min<uint64_t>(maxBytes + 1 - total, 64 * 1024));
    }
    if (int32_t fault = TakeFault(FaultOp::kRead)) {
      out->clear();
      return CloseUnregistered(fd, fault);
    }
    const ssize_t n = read(fd, out->data() + total, out->size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int32_t code = Errno();
      out->clear();
      return CloseUnregistered(fd, code);
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  out->resize(total);
  close(fd);
  return kErrorSuccess;
}

int32_t OpenFile(const std::string& path, uint8_t openMode, Handle* out) {
  *out = kNoHandle;
  if (int32_t fault = TakeFault(FaultOp::kOpen)) return fault;
  uint8_t access = openMode & 0x07;
  uint8_t share = openMode & 0xF0;
  if (access > kAccessReadWrite || share > kShareDenyNone) return kErrorInvalidParameter;
  bool denyNone = share == kShareDenyNone;

  OpenState state;
  state.canRead = access != kAccessWrite;
  state.canWrite = access != kAccessRead;
  std::string real = FindOnDisk(path);
  int fd;
  if (access == kAccessRead) {
    fd = OpenDescriptor(real, O_RDONLY);
  } else if (access == kAccessWrite && denyNone) {
    // The deny-none share lock is a read lock, which needs read access: open
    // for both where the file allows it. A file this user may not read falls
    // back to write access and the stricter write lock, so that an exclusive
    // open elsewhere still sees this one.
    fd = OpenDescriptor(real, O_RDWR);
    if (fd < 0 && errno == EACCES) fd = OpenDescriptor(real, O_WRONLY);
  } else {
    fd = OpenDescriptor(real, access == kAccessWrite ? O_WRONLY : O_RDWR);
  }
  if (fd < 0) return PathErrno(real);

  struct stat st;
  if (fstat(fd, &st) != 0) return CloseUnregistered(fd, Errno());
  // Files and devices only: a folder, pipe or socket is no table.
  if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    return CloseUnregistered(fd, kErrorAccessDenied);
  }
  int flags = fcntl(fd, F_GETFL);
  state.fdWritable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  bool fdReadable = flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;

  bool exclusiveByte = !denyNone || !fdReadable;
  int lockFd = fd;
  bool lockFdWritable = state.fdWritable;
  if (exclusiveByte && !state.fdWritable && S_ISREG(st.st_mode)) {
    state.shareFd = OpenShareDescriptor(real, st);
    if (state.shareFd >= 0) {
      lockFd = state.shareFd;
      lockFdWritable = true;
    }
  }
  if (int32_t code = TakeShareLock(lockFd, exclusiveByte, lockFdWritable)) {
    if (state.shareFd >= 0) close(state.shareFd);
    return CloseUnregistered(fd, code);
  }
  Register(fd, state);
  *out = fd;
  return kErrorSuccess;
}

int32_t CreateFile(const std::string& path, Handle* out) {
  *out = kNoHandle;
  if (int32_t fault = TakeFault(FaultOp::kCreate)) return fault;
  std::string real = FindOnDisk(path);
  int fd = OpenDescriptor(real, O_RDWR | O_CREAT);
  if (fd < 0) return PathErrno(real);
  struct stat st;
  if (fstat(fd, &st) != 0) return CloseUnregistered(fd, Errno());
  if (!S_ISREG(st.st_mode)) return CloseUnregistered(fd, kErrorAccessDenied);
  // The share lock comes first: a file that another program has open is
  // refused before a single byte of it is lost.
  if (int32_t code = TakeShareLock(fd, true, true)) return CloseUnregistered(fd, code);
  if (ftruncate(fd, 0) != 0) return CloseUnregistered(fd, Errno());
  OpenState state;
  state.canRead = state.canWrite = state.fdWritable = true;
  Register(fd, state);
  *out = fd;
  return kErrorSuccess;
}

int32_t CloseFile(Handle h) {
  {
    std::lock_guard<std::mutex> guard(TableMutex());
    auto it = Table().find(h);
    if (it == Table().end()) return kErrorInvalidHandle;
    if (it->second.shareFd >= 0) close(it->second.shareFd);
    Table().erase(it);
  }
  // The descriptor is gone even when close reports an error (Linux never
  // retries a close), so the handle is not kept.
  if (close(h) != 0 && errno != EINTR) return Errno();
  return kErrorSuccess;
}

int32_t ReadAt(Handle h, uint32_t offset, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (int32_t fault = TakeFault(FaultOp::kRead)) return fault;
  Access state;
  if (!Lookup(h, &state)) return kErrorInvalidHandle;
  if (!state.canRead) return kErrorAccessDenied;
  char* bytes = static_cast<char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = pread(h, bytes + total, count - total, off_t{offset} + total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return Errno();
    }
    if (n == 0) break;  // end of file: fewer bytes, no error
    total += static_cast<uint32_t>(n);
  }
  *done = total;
  return kErrorSuccess;
}

int32_t WriteAt(Handle h, uint32_t offset, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (int32_t fault = TakeFault(FaultOp::kWrite)) return fault;
  Access state;
  if (!Lookup(h, &state)) return kErrorInvalidHandle;
  if (!state.canWrite) return kErrorAccessDenied;
  const char* bytes = static_cast<const char*>(buffer);
  uint32_t total = 0;
  // A partial write is carried on until every byte is out or the system
  // refuses; a refusal after a partial write is still a failure.
  while (total < count) {
    ssize_t n = pwrite(h, bytes + total, count - total, off_t{offset} + total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return Errno();
    }
    if (n == 0) {
      *done = total;
      return kErrorDiskFull;
    }
    total += static_cast<uint32_t>(n);
  }
  *done = total;
  return kErrorSuccess;
}

int32_t GetFileSize(Handle h, int64_t* size) {
  *size = -1;
  if (int32_t fault = TakeFault(FaultOp::kSize)) return fault;
  if (!Lookup(h, nullptr)) return kErrorInvalidHandle;
  struct stat st;
  if (fstat(h, &st) != 0) return Errno();
  *size = st.st_size;
  return kErrorSuccess;
}

int32_t SetEndOfFile(Handle h, uint32_t offset) {
  if (int32_t fault = TakeFault(FaultOp::kTruncate)) return fault;
  Access state;
  if (!Lookup(h, &state)) return kErrorInvalidHandle;
  if (!state.canWrite) return kErrorAccessDenied;
  if (ftruncate(h, off_t{offset}) != 0) return Errno();
  return kErrorSuccess;
}

int32_t FlushFile(Handle h) {
  if (int32_t fault = TakeFault(FaultOp::kFlush)) return fault;
  if (!Lookup(h, nullptr)) return kErrorInvalidHandle;
  if (fsync(h) != 0) {
    // A device or pipe has nothing of its own to flush.
    if (errno == EINVAL || errno == EROFS) return kErrorSuccess;
    return Errno();
  }
  return kErrorSuccess;
}

int32_t CopyPermissions(const std::string& model, Handle h) {
  if (!Lookup(h, nullptr)) return kErrorInvalidHandle;
  struct stat st;
  if (stat(model.c_str(), &st) != 0) return Errno();
  if (fchmod(h, st.st_mode & 07777) != 0) return Errno();
  return kErrorSuccess;
}

void StartWriteBack(Handle h, uint64_t offset, uint64_t length) {
  if (!Lookup(h, nullptr)) return;
  sync_file_range(h, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

int32_t LockRange(Handle h, uint32_t offset, uint32_t length) {
  if (int32_t fault = TakeFault(FaultOp::kLock)) return fault;
  std::lock_guard<std::mutex> guard(TableMutex());
  auto it = Table().find(h);
  if (it == Table().end()) return kErrorInvalidHandle;
  OpenState& state = it->second;
  for (const HeldRange& held : state.held) {
    if (Overlaps(held, offset, length)) return kErrorLockViolation;
  }
  if (length > 0) {
    int err = LockPieces(h, state.fdWritable ? F_WRLCK : F_RDLCK, offset, length);
    if (err != 0) return WindowsCodeFromErrno(err, ErrnoContext::kLock);
  }
  state.held.push_back({offset, length});
  return kErrorSuccess;
}

int32_t UnlockRange(Handle h, uint32_t offset, uint32_t length) {
  if (int32_t fault = TakeFault(FaultOp::kUnlock)) return fault;
  std::lock_guard<std::mutex> guard(TableMutex());
  auto it = Table().find(h);
  if (it == Table().end()) return kErrorInvalidHandle;
  std::vector<HeldRange>& held = it->second.held;
  auto range = std::find_if(held.begin(), held.end(), [&](const HeldRange& r) {
    return r.offset == offset && r.length == length;
  });
  if (range == held.end()) return kErrorNotLocked;
  if (length > 0) {
    int err = LockPieces(h, F_UNLCK, offset, length);
    if (err != 0) return WindowsCodeFromErrno(err, ErrnoContext::kLock);
  }
  held.erase(range);
  return kErrorSuccess;
}

}  // namespace platform
