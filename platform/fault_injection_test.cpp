/*
 * Checks the fault switch at two levels. The first test asks TakeFault directly and compares the
 * codes it hands out with the arming. The second arms each operation in turn and runs the real
 * file call behind it twice, once to fail and once to work. The last one lets an armed stop kill a
 * child process.
 */
#include "platform/fault_injection.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/folder_entries.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

class FaultInjection : public ::testing::Test {
 protected:
  // The slots are static and outlive a test, so an arming left unspent would fail calls in the
  // next one.
  void TearDown() override { ClearFaults(); }

  // The codes of the next `calls` calls of `op`.
  static std::vector<int32_t> Take(FaultOp op, int calls) {
    std::vector<int32_t> codes;
    for (int i = 0; i < calls; ++i) codes.push_back(TakeFault(op));
    return codes;
  }
};

TEST_F(FaultInjection, NthCallFailsForTheGivenNumberOfTimes) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(Take(FaultOp::kRead, 3), (V{0, 0, 0}));  // off unless armed

  InjectFault(FaultOp::kRead, 2, 5);
  // nth 2 gives skip 1: the first call uses up the skip, the second answers 5 and empties the
  // slot.
  EXPECT_EQ(Take(FaultOp::kRead, 4), (V{0, 5, 0, 0}));

  InjectFault(FaultOp::kWrite, 1, 112, 3);
  EXPECT_EQ(Take(FaultOp::kRead, 1), (V{0}));  // other operations untouched
  EXPECT_EQ(Take(FaultOp::kWrite, 5), (V{112, 112, 112, 0, 0}));

  InjectFault(FaultOp::kLock, 3, 33, -1);
  // A negative count is never decremented, so the slot stays armed until ClearFaults.
  EXPECT_EQ(Take(FaultOp::kLock, 6), (V{0, 0, 33, 33, 33, 33}));
  ClearFaults();
  EXPECT_EQ(Take(FaultOp::kLock, 2), (V{0, 0}));

  // Arming again replaces the earlier arming of that operation.
  InjectFault(FaultOp::kFlush, 1, 31, -1);
  InjectFault(FaultOp::kFlush, 2, 5);
  EXPECT_EQ(Take(FaultOp::kFlush, 3), (V{0, 5, 0}));
  // The slot is reset before the zero count is looked at, so this call also disarms.
  InjectFault(FaultOp::kFlush, 1, 31, 0);  // no failures at all
  EXPECT_EQ(Take(FaultOp::kFlush, 1), (V{0}));
  // kCount lies one past the last slot and must be turned away before it indexes the array.
  EXPECT_EQ(TakeFault(FaultOp::kCount), 0);
}

TEST_F(FaultInjection, EveryFileCallFailsWhenArmedAndDoesNothing) {
  testing::TempFolder folder;
  std::string path = folder.Path("t.dbf");
  testing::WriteWholeFile(path, "0123456789");
  testing::WriteWholeFile(folder.Path("spare"), "");
  testing::WriteWholeFile(folder.Path("moved"), "");
  Handle h = kNoHandle;
  // Deny-none, because the kOpen case opens the same file again while this handle is held; a
  // denying mode would make that open answer 32.
  ASSERT_EQ(OpenFile(path, kShareDenyNone | kAccessReadWrite, &h), 0);
  char buffer[4];
  uint32_t done = 0;
  int64_t size = 0;
  FileAttributes attributes;
  struct Case {
    FaultOp op;
    std::function<int32_t()> call;
  } cases[] = {
      {FaultOp::kOpen,
       [&] {
         Handle g = kNoHandle;
         int32_t code = OpenFile(path, kShareDenyNone, &g);
         if (g != kNoHandle) CloseFile(g);
         return code;
       }},
      {FaultOp::kCreate,
       [&] {
         Handle g = kNoHandle;
         int32_t code = CreateFile(folder.Path("new.dbf"), &g);
         if (g != kNoHandle) CloseFile(g);
         return code;
       }},
      {FaultOp::kRead, [&] { return ReadAt(h, 0, buffer, 4, &done); }},
      {FaultOp::kWrite, [&] { return WriteAt(h, 0, "abcd", 4, &done); }},
      {FaultOp::kFlush, [&] { return FlushFile(h); }},
      {FaultOp::kLock, [&] { return LockRange(h, 0, 1); }},
      {FaultOp::kUnlock, [&] { return UnlockRange(h, 0, 1); }},
      {FaultOp::kSize, [&] { return GetFileSize(h, &size); }},
      {FaultOp::kTruncate, [&] { return SetEndOfFile(h, 10); }},
      {FaultOp::kAttributes, [&] { return GetAttributes(path, &attributes); }},
      {FaultOp::kRemove, [&] { return RemoveFile(folder.Path("spare")); }},
      {FaultOp::kRename, [&] { return RenameFile(folder.Path("moved"), folder.Path("renamed")); }},
      {FaultOp::kLink, [&] { return LinkFile(path, folder.Path("linked")); }},
  };
  // Order matters: the working kLock call leaves the range held, and the working kUnlock call
  // needs it, or it would answer 158.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    InjectFault(c.op, 1, 1234);
    done = 99;
    EXPECT_EQ(c.call(), 1234);
    // ReadAt and WriteAt zero the count before they ask for a fault, so it drops to 0; the other
    // calls leave the 99.
    EXPECT_EQ(done, 99u * (c.op != FaultOp::kRead && c.op != FaultOp::kWrite));
    EXPECT_EQ(c.call(), 0);  // the fault is spent; the real call works
  }
  EXPECT_EQ(testing::ReadWholeFile(path), "abcd456789");  // one real write only
  CloseFile(h);
}

TEST(FaultInjectionDeathTest, AStopEndsTheProcessAtTheNthCall) {
  // The pattern ends at the first message, so output from beyond the third write fails the test.
  // The read in between must not use up a write's skip.
  EXPECT_EXIT(
      {
        InjectStop(FaultOp::kWrite, 3);
        TakeFault(FaultOp::kRead);
        TakeFault(FaultOp::kWrite);
        TakeFault(FaultOp::kWrite);
        fprintf(stderr, "before the third\n");
        TakeFault(FaultOp::kWrite);
        fprintf(stderr, "after the third\n");
        exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "before the third\n$");
}

}  // namespace
}  // namespace platform
