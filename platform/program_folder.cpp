#include "platform/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/os_error.h"
#include "platform/user_folders.h"

namespace platform {
namespace {

std::string ParentOf(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return folder.substr(0, slash);
}

std::string BaseNameOf(const std::string& folder) {
  size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `path` and its missing parents, each 0700. An existing folder is left
// as it is; one made here gets exactly 0700 whatever the umask.
int MakeFolders(const std::string& path) {
  if (IsFolder(path)) return 0;
  std::string parent = ParentOf(path);
  if (parent != path && parent != "/" && parent != ".") {
    if (int err = MakeFolders(parent); err != 0) return err;
  }
  if (mkdir(path.c_str(), 0700) != 0) {
    // Made meanwhile by another copy of the program, or a file in the way.
    if (errno == EEXIST) return IsFolder(path) ? 0 : ENOTDIR;
    return errno;
  }
  return chmod(path.c_str(), 0700) == 0 ? 0 : errno;
}

}  // namespace

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string DataFolder() {
  const std::string dataHome = DataHome();
  return dataHome.empty() ? std::string() : JoinPath(dataHome, "wareloom");
}

ProgramFolders ChooseProgramFolders(const std::string& programFileFolder,
                                    const std::string& dataFolder) {
  ProgramFolders folders;
  const std::string shared = ParentOf(programFileFolder) + "/share/wareloom";
  if (BaseNameOf(programFileFolder) == "bin" && IsFolder(shared)) {
    folders.programFolder = dataFolder;
    folders.helpFolder = shared;
    folders.inDataFolder = true;
  } else if (access(programFileFolder.c_str(), W_OK) == 0) {
    folders.programFolder = programFileFolder;
    folders.helpFolder = programFileFolder;
  } else {
    folders.programFolder = dataFolder;
    folders.helpFolder = programFileFolder;
    folders.inDataFolder = true;
  }
  return folders;
}

EnteredFolders EnterFolders(const ProgramFolders& folders) {
  EnteredFolders entered;
  entered.folders = folders;
  if (folders.programFolder.empty()) {
    entered.error = kErrorPathNotFound;
    entered.errorText = "no home folder (HOME is not set and the user database has none)";
    return entered;
  }
  int err = 0;
  if (folders.inDataFolder) {
    err = MakeFolders(folders.programFolder);
    if (err == 0 && chdir(folders.programFolder.c_str()) != 0) err = errno;
  } else {
    struct stat st;
    if (stat(folders.programFolder.c_str(), &st) != 0) {
      err = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      err = ENOTDIR;
    }
  }
  if (err != 0) {
    entered.error = WindowsCodeFromErrno(err);
    entered.errorText = std::strerror(err);
  }
  return entered;
}

const EnteredFolders& EnterProgramFolder() {
  static const EnteredFolders entered =
      EnterFolders(ChooseProgramFolders(ProgramFolder(), DataFolder()));
  return entered;
}

std::string AccompanyingDocument(const ProgramFolders& folders, const std::string& name) {
  if (access(name.c_str(), F_OK) == 0) return name;
  const std::string shared = folders.helpFolder + "/" + name;
  if (!folders.helpFolder.empty() && access(shared.c_str(), F_OK) == 0) return shared;
  return name;
}

}  // namespace platform
