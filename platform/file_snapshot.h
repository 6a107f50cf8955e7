// Reading a file whole, with the stamp that tells this version of it from a
// later one without reading it again: for a small file that other programs
// replace or edit while we hold what we read of it (the settings store).
// Answers Windows error codes (os_error.h); never throws or prints. The
// fault switch (fault_injection.h) reaches the read: kOpen the open, kRead
// each read.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What changes whenever a file is written or replaced: which file it is
// (device and inode) and its size, data time and status time, to the
// nanosecond. Equal stamps mean the same bytes, as far as the file system
// tells (an edit in place within one tick of its clock that keeps the size
// is not seen).
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at the end of `path`'s links: `exists` false, and
// the answer 0, when nothing is there.
int32_t StampFile(const std::string& path, FileStamp* out);

// Reads the file at the end of `path`'s links whole, with its stamp as it
// was before the read. Answers 0 (an empty `bytes` and a stamp without
// `exists` when nothing is there), 5 at once for a folder, a pipe or
// anything else that is not a plain file (never waiting for a writer), or
// the errno table's code of the failure.
int32_t ReadFileWhole(const std::string& path, std::string* bytes, FileStamp* stamp);

}  // namespace platform
