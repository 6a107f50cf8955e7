#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The folder named by `variable` when it holds an absolute path, otherwise
// `underHome` in the home folder. Qt reads a relative value as a path from
// the working directory; the XDG rules say to ignore it, and so does every
// part of this program.
std::string BaseFolder(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return WithoutTrailingSlashes(value);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : JoinPath(home, underHome);
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return WithoutTrailingSlashes(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return "";
  }
  return WithoutTrailingSlashes(found->pw_dir);
}

std::string ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string DataHome() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace platform
