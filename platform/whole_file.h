// Replacing a file whole: the one way the program puts a file it writes
// completely (the catalog page, a CSV export, the settings store, the
// password key) in place, so that a failed or killed write leaves the old
// file byte for byte as it was and the new one is only ever seen whole.
//
// The bytes go into a temporary file of a hidden name of our own beside the
// target (".<name>.<pid>-<8 hex digits>.tmp"), every write's count checked,
// written to the disk first where asked, then renamed over the target in one
// step. The target is the last file of a chain of symbolic links: the links
// stay links, and the file they lead to is replaced in its own folder. It
// keeps its mode (and, where the system lets us, its owner). A read-only
// target (no write bit at all, or none for this user) is refused for every
// user, root too, as writing into it would be. Temporary files that a killed
// writer left beside the target (their process is gone) are removed first.
// Answers Windows error codes (os_error.h); never throws or prints. One
// thread at a time per target. The fault switch (fault_injection.h) reaches
// each step: kCreate the temporary file, kWrite each write (at most 1 MiB),
// kFlush each sync.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace platform {

struct WholeFileOptions {
  // Write the file and then its folder's entry to the disk before answering:
  // for data that cannot be made again (settings, a key), not for a page or
  // an export that the table gives again at any time.
  bool sync = false;
  // The permission bits of a file that did not exist, less the user's umask.
  // An existing target keeps its own.
  unsigned newMode = 0644;
};

// Replaces the file at `path` (made when missing) with `bytes`. Answers 0 or
// the code of the failure, and then leaves the target as it was and no
// temporary file behind: 5 for a read-only target, a folder or anything else
// that is not a plain file, 112 for a full disk, the errno table's code
// otherwise. `osError` (when given) receives the errno of the failure
// (EACCES for a read-only target, EISDIR for a folder, EINVAL for another
// kind of file), for a message that says why.
int32_t ReplaceFileWhole(const std::string& path, std::string_view bytes,
                         const WholeFileOptions& options = {}, int* osError = nullptr);

// The same with a copy of the open file `source` (a handle of file_io.h
// that may read), from its first byte to its end, read and written in
// pieces of at most 1 MiB, so that a large file is never held in memory
// whole. A target that is the source file itself (through a link, say) is
// refused with 5 (EINVAL) and left alone. The fault switch reaches each read
// (kRead) as well.
int32_t ReplaceFileWithCopy(const std::string& path, Handle source,
                            const WholeFileOptions& options = {}, int* osError = nullptr);

// The same for a file that is made once and never replaced (the password
// key): `name` in the open folder `folderFd`, no link followed, put in place
// by a hard link, so that a file already there (made by another copy of the
// program meanwhile) is kept and answers 80.
int32_t CreateFileWhole(int folderFd, const std::string& name, std::string_view bytes,
                        const WholeFileOptions& options = {}, int* osError = nullptr);

}  // namespace platform
