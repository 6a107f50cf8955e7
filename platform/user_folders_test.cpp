// The user's configuration and data folders: an absolute XDG value, or the
// home folder's default when the value is missing, empty or relative.
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include "platform/scoped_env_test.h"

namespace platform {
namespace {

using testing::ScopedEnv;

TEST(UserFolders, AnAbsoluteXdgValueOrTheHomeFoldersDefault) {
  const struct {
    const char* value;  // nullptr: unset
    const char* home;
    const char* config;
    const char* data;
  } cases[] = {
      {"/srv/x", "/home/ann", "/srv/x", "/srv/x"},
      {"/srv/x//", "/home/ann", "/srv/x", "/srv/x"},
      {"/", "/home/ann", "/", "/"},
      {nullptr, "/home/ann", "/home/ann/.config", "/home/ann/.local/share"},
      {"", "/home/ann/", "/home/ann/.config", "/home/ann/.local/share"},
      // Relative values are not valid settings of the variables: ignored.
      {"relative/x", "/home/ann", "/home/ann/.config", "/home/ann/.local/share"},
      {"./x", "/home/ann", "/home/ann/.config", "/home/ann/.local/share"},
      {"~/x", "/home/ann", "/home/ann/.config", "/home/ann/.local/share"},
      {"relative/x", "/", "/.config", "/.local/share"},
  };
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv data("XDG_DATA_HOME", c.value);
    const std::string shown = c.value ? std::string("\"") + c.value + '"' : "unset";
    EXPECT_EQ(ConfigHome(), c.config) << shown << ", HOME " << c.home;
    EXPECT_EQ(DataHome(), c.data) << shown << ", HOME " << c.home;
  }
}

TEST(UserFolders, EachVariableCountsForItsOwnFolderOnly) {
  ScopedEnv home("HOME", "/home/ann");
  ScopedEnv config("XDG_CONFIG_HOME", "/etc/ann");
  ScopedEnv data("XDG_DATA_HOME", "data");
  EXPECT_EQ(ConfigHome(), "/etc/ann");
  EXPECT_EQ(DataHome(), "/home/ann/.local/share");
}

}  // namespace
}  // namespace platform
