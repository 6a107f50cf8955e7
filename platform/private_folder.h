// A private folder that holds the password key, opened so that every check
// and every use goes to the same folder and file (no symbolic link, no other
// owner, nothing for group or others). User-interface thread only.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// What a check of the key folder or the key file found.
enum class PrivateStatus {
  kOk,
  kMissing,       // the folder or the file does not exist
  kSymlink,       // it is a symbolic link
  kNotOwned,      // it belongs to another user
  kOpenToOthers,  // group or others may write the folder, or reach the file
  kNotRegular,    // the folder is not a folder, or the file not a plain file
  kWrongSize,     // the file does not hold exactly the bytes asked for
  kExists,        // a file of that name was there already (CreateNew)
  kSystemError,   // a system call failed: see error()
};

// A folder of the user's own, open for the life of the object. Every file
// call goes through the open folder, so that the folder that was checked is
// the one used even if its path is changed meanwhile.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Opens `path` and checks it: a folder (not a symbolic link) that belongs
  // to this user and that neither group nor others may write. With `create`,
  // a missing folder is made first (mode 0700, its parents as needed).
  PrivateStatus Open(const std::string& path, bool create);

  // Reads the file `name` of the folder into `out`, which must hold exactly
  // `size` bytes: the file must be a plain file (not a symbolic link) of this
  // user with no access for group or others. Whatever else is there (a
  // pipe, a device) is refused without waiting on it. Unbuffered: the bytes
  // go straight from the system into `out`.
  PrivateStatus Read(const char* name, unsigned char* out, size_t size);

  // Makes the file `name` with `bytes` without ever replacing one
  // (CreateFileWhole of whole_file.h): the bytes go into a new temporary file
  // (mode 0600), are written to the disk, and the file is then linked under
  // `name`. kExists when `name` was there already (made by another copy of
  // the program meanwhile); the temporary file is removed either way.
  PrivateStatus CreateNew(const char* name, const unsigned char* bytes, size_t size);

  // The errno of the last kSystemError.
  int error() const { return error_; }

 private:
  PrivateStatus Fail(int error);

  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform
