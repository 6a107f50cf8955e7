// A folder's entries: removing, renaming and linking a file by its name, and
// writing a folder's entries to the disk, so that a file made, renamed or
// removed in it stays so after a power failure. Answers Windows error codes
// (os_error.h); never throws or prints. The fault switch reaches each:
// kRemove the removal, kRename the rename, kLink the link, kFlush the
// folder's sync.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Removes the file `path` (exactly this name, no lookup; a link is removed,
// not what it leads to). 0, 2 when there is no such file, 5 for a folder or
// a file this user may not remove, the errno table's code otherwise.
int32_t RemoveFile(const std::string& path);

// Gives the file `from` the name `to` in one step, replacing a file of that
// name (exactly these names, no lookup; a link is renamed, not what it leads
// to). 0, 2 when `from` is missing, 5 for a folder in the way or a name this
// user may not change, the errno table's code otherwise.
int32_t RenameFile(const std::string& from, const std::string& to);

// Gives the file `existing` a second name `added` (a hard link: the same
// file, not a copy), never replacing a file of that name (80). 0, 2 when
// `existing` is missing, 50 on a file system without hard links, the errno
// table's code otherwise.
int32_t LinkFile(const std::string& existing, const std::string& added);

// Writes the entries of the folder that holds `path` to the disk. 0 or the
// code of the failure.
int32_t SyncFolderOf(const std::string& path);

}  // namespace platform
