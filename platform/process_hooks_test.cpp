// The small process-wide pieces: message pump hook, fatal exit, program folder.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "platform/message_pump.h"
#include "platform/program_folder.h"

namespace platform {
namespace {

TEST(MessagePump, RunsTheInstalledHookAndNothingWithout) {
  PumpMessages();  // no hook: nothing happens
  int calls = 0;
  SetPumpHook([&] { ++calls; });
  PumpMessages();
  PumpMessages();
  SetPumpHook({});
  PumpMessages();
  EXPECT_EQ(calls, 2);

  // A hook may replace itself while it runs (the quit path clears it).
  std::string seen = "captured";
  SetPumpHook([&, seen] {
    SetPumpHook({});
    calls += static_cast<int>(seen.size());  // its capture is still alive here
  });
  PumpMessages();
  PumpMessages();
  EXPECT_EQ(calls, 2 + 8);
}

TEST(FatalExitDeathTest, EndsWithTheCodeAfterTellingStderrAndTheHook) {
  EXPECT_EXIT(
      {
        SetFatalNoticeHook(
            [](const std::string& m) { fprintf(stderr, "notice: %s\n", m.c_str()); });
        FatalExit(213, "Runtime error 213");
      },
      ::testing::ExitedWithCode(213), "Runtime error 213\nnotice: Runtime error 213");
  EXPECT_EXIT(FatalExit(5, "no hook"), ::testing::ExitedWithCode(5), "no hook");
  // A fatal error inside the notice ends the program at once, with no second
  // notice (no endless recursion).
  EXPECT_EXIT(
      {
        SetFatalNoticeHook([](const std::string&) { FatalExit(7, "second"); });
        FatalExit(213, "first");
      },
      ::testing::ExitedWithCode(7), "first\nsecond");
  EXPECT_EXIT(
      {
        SetFatalNoticeHook([](const std::string&) { throw 1; });
        FatalExit(213, "thrown");
      },
      ::testing::ExitedWithCode(213), "thrown");
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(access((folder + "/wl_platform_test").c_str(), X_OK), 0) << folder;
}

}  // namespace
}  // namespace platform
