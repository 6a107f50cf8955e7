// A write past the file size limit: with the signal ignored it fails with
// EFBIG and the process goes on, as the engine's undo needs.
#include "platform/file_size_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/temp_folder_test.h"

namespace platform {
namespace {

TEST(FileSizeSignal, AWritePastTheLimitFailsInsteadOfEndingTheProcess) {
  testing::TempFolder folder;
  const std::string path = folder.Path("f");
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_DFL);
    IgnoreFileSizeSignal();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 10;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    const char bytes[20] = {};
    const bool refused = pwrite(fd, bytes, sizeof bytes, 10) < 0 && errno == EFBIG;
    _exit(refused ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform
