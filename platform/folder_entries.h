// A folder's entries: removing a file by its name, and writing a folder's
// entries to the disk, so that a file made, renamed or removed in it stays
// so after a power failure. Answers Windows error codes (os_error.h); never
// throws or prints. The fault switch reaches both: kRemove the removal,
// kFlush the folder's sync.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Removes the file `path` (exactly this name, no lookup; a link is removed,
// not what it leads to). 0, 2 when there is no such file, 5 for a folder or
// a file this user may not remove, the errno table's code otherwise.
int32_t RemoveFile(const std::string& path);

// Writes the entries of the folder that holds `path` to the disk. 0 or the
// code of the failure.
int32_t SyncFolderOf(const std::string& path);

}  // namespace platform
