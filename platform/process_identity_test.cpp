#include "platform/process_identity.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(ProcessIdentity, NamesThisProcessAndTellsARunningProcessFromOneThatEnded) {
  const ProcessIdentity self = ThisProcess();
  EXPECT_EQ(self.process, static_cast<uint32_t>(getpid()));
  EXPECT_FALSE(self.host.empty());
  EXPECT_LE(self.host.size(), 64u);
  EXPECT_TRUE(ProcessRunning(self.process));
  EXPECT_TRUE(ProcessRunning(1)) << "another user's process is there all the same";

  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(ProcessRunning(static_cast<uint32_t>(child)));
  EXPECT_FALSE(ProcessRunning(0));
}

}  // namespace
}  // namespace platform
