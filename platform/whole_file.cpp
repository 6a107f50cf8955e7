// Replacing a file whole, on POSIX.
//
// Divisions: the target (following links, what may be replaced); temporary
// files of our own (names, stale ones); the write (bytes in memory, a copy
// of a file, or a stream through a sink).
//
// The trap: rename(2) over a symbolic link replaces the link, not the file it
// leads to, and a new file takes the mode and owner of whoever makes it. So
// the chain of links is followed to its last file first, the temporary file
// is made in that file's folder (a rename never crosses folders or file
// systems), and the old mode is put on the new file before it takes the old
// one's place. Root may write any file, so access(2) alone would let root
// replace a page its owner made read-only: the write bits decide as well.
#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "platform/descriptor.h"
#include "platform/fault_injection.h"
#include "platform/os_error.h"

namespace platform {
namespace {

// Each write moves at most this much, so that the fault switch can stop a
// large file part way.
constexpr size_t kWriteChunk = 1 << 20;
// Links followed before the chain counts as a loop (as the kernel's limit).
constexpr int kMaxLinks = 40;

struct Result {
  int32_t code = kErrorSuccess;
  int error = 0;
};

Result Errno() { return {WindowsCodeFromErrno(errno), errno}; }

// A failure known by its Windows code only (an injected one, or one of the
// file layer), with the errno it stands for.
Result Injected(int32_t code) {
  const int error = code == kErrorDiskFull       ? ENOSPC
                    : code == kErrorAccessDenied ? EACCES
                    : code == kErrorFileNotFound ? ENOENT
                                                 : EIO;
  return {code, error};
}

int32_t Answer(const Result& result, int* osError) {
  if (osError) *osError = result.error;
  return result.code;
}

// ---------------------------------------------------------------- the target

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last file of the chain of symbolic links that starts at `path`
// (`path` itself when it is no link, or when nothing is there).
Result FollowLinks(std::string path, std::string* out) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Errno();
      *out = path;
      return {};
    }
    if (!S_ISLNK(st.st_mode)) {
      *out = path;
      return {};
    }
    std::string target(static_cast<size_t>(std::max<off_t>(st.st_size, 64)) + 1, '\0');
    for (;;) {
      const ssize_t n = readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return Errno();
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) return {kErrorFileNotFound, ENOENT};
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  return {WindowsCodeFromErrno(ELOOP), ELOOP};
}

// Whether the file `st` describes may be replaced: a plain file that has a
// write bit and that this user may write.
Result MayReplace(int folderFd, const std::string& name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return {kErrorAccessDenied, EISDIR};
  if (!S_ISREG(st.st_mode)) return {kErrorAccessDenied, EINVAL};
  if ((st.st_mode & 0222) == 0) return {kErrorAccessDenied, EACCES};
  if (faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS) != 0) {
    const int error = errno == EROFS ? EROFS : EACCES;
    return {kErrorAccessDenied, error};
  }
  return {};
}

// ---------------------------------------------------------------- temporary files of our own

std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

// The process id in a temporary name of ours for `name`, or -1 when `entry`
// is no such name: the prefix, decimal digits, '-', 8 hex digits, ".tmp".
pid_t OwnerOfTemporary(const std::string& name, const char* entry) {
  const std::string prefix = TemporaryPrefix(name);
  const std::string_view e(entry);
  constexpr std::string_view kEnd = ".tmp";
  if (e.size() < prefix.size() + 1 + 1 + 8 + kEnd.size() || e.substr(0, prefix.size()) != prefix ||
      e.substr(e.size() - kEnd.size()) != kEnd) {
    return -1;
  }
  const std::string_view middle =
      e.substr(prefix.size(), e.size() - prefix.size() - kEnd.size());  // <pid>-<hex>
  const size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || middle.size() - dash - 1 != 8)
    return -1;
  pid_t pid = 0;
  for (char c : middle.substr(0, dash)) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
  }
  for (char c : middle.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return -1;
  }
  return pid;
}

// Removes the temporary files of ours for `name` whose process is gone (a
// writer killed part way). Those of a running process are its own, still
// being written.
void RemoveStaleTemporaries(int folderFd, const std::string& name) {
  const int fd = dup(folderFd);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  rewinddir(dir);
  while (dirent* entry = readdir(dir)) {
    const pid_t pid = OwnerOfTemporary(name, entry->d_name);
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlinkat(folderFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

// Makes a new temporary file for `name` in the folder; its name in `*made`.
Result MakeTemporary(int folderFd, const std::string& name, unsigned mode, std::string* made,
                     int* fdOut) {
  if (int32_t fault = TakeFault(FaultOp::kCreate)) return Injected(fault);
  static std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%ld-%08x.tmp", static_cast<long>(getpid()),
                  static_cast<unsigned>(entropy()));
    *made = TemporaryPrefix(name) + suffix;
    const int fd = openat(folderFd, made->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd >= 0) {
      *fdOut = fd;
      return {};
    }
    if (errno != EEXIST) return Errno();
  }
  return {WindowsCodeFromErrno(EEXIST), EEXIST};
}

// ---------------------------------------------------------------- the write

Result WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (int32_t fault = TakeFault(FaultOp::kWrite)) return Injected(fault);
    const size_t count = std::min(bytes.size() - done, kWriteChunk);
    const size_t kept = TakeShortWrite(count);
    if (kept < count) {
      // A write cut short without a word, as the fault switch asks.
      if (kept > 0 && write(fd, bytes.data() + done, kept) < 0) return Errno();
      done += count;
      continue;
    }
    const ssize_t n = write(fd, bytes.data() + done, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return {kErrorDiskFull, ENOSPC};
    done += static_cast<size_t>(n);
  }
  return {};
}

// Copies `source` from its first byte to its end into `fd`.
Result CopyAll(int fd, Handle source) {
  std::vector<char> buffer(kWriteChunk);
  uint32_t offset = 0;
  for (;;) {
    uint32_t done = 0;
    const int32_t code =
        ReadAt(source, offset, buffer.data(), static_cast<uint32_t>(buffer.size()), &done);
    if (code != kErrorSuccess) return Injected(code);
    if (done == 0) return {};
    const Result result = WriteAll(fd, std::string_view(buffer.data(), done));
    if (result.code != kErrorSuccess) return result;
    // Offsets of the file layer are 32 bits: a file that reaches beyond
    // them cannot be copied whole.
    if (done > UINT32_MAX - offset) return {kErrorFileTooLarge, EFBIG};
    offset += done;
  }
}

// What a read back compares the new file with: the bytes in memory, or for
// a stream only their count (known once it is written); neither for a copy
// of another file.
struct Written {
  const std::string_view* bytes = nullptr;
  const uint64_t* size = nullptr;
};

// Whether the file `name` in the folder holds exactly what was written.
Result ReadsBackAs(int folderFd, const std::string& name, const Written& written) {
  Descriptor file(openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return Errno();
  const uint64_t expected = written.bytes ? written.bytes->size() : *written.size;
  std::string chunk(static_cast<size_t>(std::min<uint64_t>(expected + 1, kWriteChunk)), '\0');
  uint64_t done = 0;
  for (;;) {
    const ssize_t n = read(file.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    if (got > expected - done) return {kErrorGenFailure, EIO};
    if (written.bytes && written.bytes->substr(static_cast<size_t>(done), got) !=
                             std::string_view(chunk.data(), got))
      return {kErrorGenFailure, EIO};
    done += got;
  }
  return done == expected ? Result{} : Result{kErrorGenFailure, EIO};
}

// The sink of a streamed file: gathers the producer's pieces into writes of
// kWriteChunk bytes; after a failed write it takes nothing more.
class FileSink final : public StreamSink {
 public:
  explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kWriteChunk); }

  bool Put(std::string_view bytes) override {
    if (result_.code != kErrorSuccess) return false;
    count_ += bytes.size();
    while (!bytes.empty()) {
      const size_t take = std::min(kWriteChunk - buffer_.size(), bytes.size());
      buffer_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      if (buffer_.size() == kWriteChunk && !Drain()) return false;
    }
    return true;
  }
  // Writes what is left; the outcome of every write.
  Result Finish() {
    if (result_.code == kErrorSuccess && !buffer_.empty()) Drain();
    return result_;
  }
  const Result& result() const { return result_; }
  uint64_t count() const { return count_; }

 private:
  bool Drain() {
    result_ = WriteAll(fd_, buffer_);
    buffer_.clear();
    return result_.code == kErrorSuccess;
  }

  int fd_;
  std::string buffer_;
  uint64_t count_ = 0;
  Result result_;
};

Result Sync(int fd) {
  if (int32_t fault = TakeFault(FaultOp::kFlush)) return Injected(fault);
  return fsync(fd) == 0 ? Result{} : Errno();
}

// Writes the bytes of a new file into its descriptor.
using Writer = std::function<Result(int fd)>;

// Writes the temporary file with `write` and puts it in place as `name`:
// renamed over it when `existing` is given or `replace` is set, linked (never
// over a file) otherwise. `existing` is the target's status, whose mode and
// owner the new file takes.
Result WriteInFolder(int folderFd, const std::string& name, const Writer& write,
                     const Written& written, const WholeFileOptions& options, bool replace,
                     const struct stat* existing) {
  RemoveStaleTemporaries(folderFd, name);
  std::string temporary;
  int fd = -1;
  // Owner-only while it is written when it is to take another file's mode.
  Result result = MakeTemporary(folderFd, name, existing ? 0600 : options.newMode, &temporary, &fd);
  if (result.code != kErrorSuccess) return result;
  Descriptor file(fd);
  struct Remover {
    int folder;
    const std::string& name;
    bool keep = false;
    ~Remover() {
      if (!keep) unlinkat(folder, name.c_str(), 0);
    }
  } remover{folderFd, temporary};

  result = write(fd);
  if (result.code != kErrorSuccess) return result;
  if (existing) {
    // The owner first: a change of owner clears the set-id bits, which the
    // mode then puts back. Only root may give a file away; anyone else's
    // refusal leaves the file theirs, with the old mode still.
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      (void)!fchown(fd, existing->st_uid, existing->st_gid);
    }
    if (fchmod(fd, existing->st_mode & 07777) != 0) return Errno();
  }
  if (options.sync) {
    result = Sync(fd);
    if (result.code != kErrorSuccess) return result;
  }
  if (!file.Close()) return Errno();
  if (options.readBack && (written.bytes || written.size)) {
    result = ReadsBackAs(folderFd, temporary, written);
    if (result.code != kErrorSuccess) return result;
  }
  if (replace) {
    if (renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) return Errno();
    remover.keep = true;  // it is the file now
  } else if (linkat(folderFd, temporary.c_str(), folderFd, name.c_str(), 0) != 0) {
    return Errno();
  }
  if (options.sync) {
    result = Sync(folderFd);
    if (result.code != kErrorSuccess) return result;
  }
  return {};
}

// Replaces the file at `path`, following its links, with what `write`
// writes; `source`, when given, is a file that may not be the target.
Result ReplaceInPlace(const std::string& path, const Writer& write, const Written& written,
                      const WholeFileOptions& options, Handle source) {
  std::string target;
  Result result = FollowLinks(path, &target);
  if (result.code != kErrorSuccess) return result;
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(target.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return {kErrorAccessDenied, EISDIR};
  Descriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return Errno();
  struct stat st;
  const bool exists = fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return Errno();
  if (exists) {
    result = MayReplace(folderFd.get(), name, st);
    if (result.code != kErrorSuccess) return result;
    struct stat from;
    if (source != kNoHandle && fstat(source, &from) == 0 && from.st_dev == st.st_dev &&
        from.st_ino == st.st_ino) {
      return {kErrorAccessDenied, EINVAL};
    }
  }
  return WriteInFolder(folderFd.get(), name, write, written, options, true, exists ? &st : nullptr);
}

}  // namespace

int32_t ReplaceFileWhole(const std::string& path, std::string_view bytes,
                         const WholeFileOptions& options, int* osError) {
  const Writer write = [bytes](int fd) { return WriteAll(fd, bytes); };
  return Answer(ReplaceInPlace(path, write, Written{&bytes, nullptr}, options, kNoHandle), osError);
}

int32_t ReplaceFileWithCopy(const std::string& path, Handle source, const WholeFileOptions& options,
                            int* osError) {
  const Writer write = [source](int fd) { return CopyAll(fd, source); };
  return Answer(ReplaceInPlace(path, write, Written{}, options, source), osError);
}

int32_t ReplaceFileStreamed(const std::string& path, const StreamProducer& produce,
                            const WholeFileOptions& options, int* osError) {
  uint64_t produced = 0;
  const Writer write = [&produce, &produced](int fd) {
    FileSink sink(fd);
    if (!produce(sink)) {
      const Result& failed = sink.result();
      return failed.code != kErrorSuccess ? failed : Result{kErrorGenFailure, EIO};
    }
    produced = sink.count();
    return sink.Finish();
  };
  return Answer(ReplaceInPlace(path, write, Written{nullptr, &produced}, options, kNoHandle),
                osError);
}

int32_t CreateFileWhole(int folderFd, const std::string& name, std::string_view bytes,
                        const WholeFileOptions& options, int* osError) {
  const Writer write = [bytes](int fd) { return WriteAll(fd, bytes); };
  return Answer(
      WriteInFolder(folderFd, name, write, Written{&bytes, nullptr}, options, false, nullptr),
      osError);
}

}  // namespace platform
