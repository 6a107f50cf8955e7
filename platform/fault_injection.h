// Test switch that makes chosen file calls fail with a chosen Windows code, so
// that retry and report paths run for real. Off unless a test arms it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// kCount is the number of operations, not an operation.
enum class FaultOp {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kFlush,
  kLock,
  kUnlock,
  kSize,        // GetFileSize
  kTruncate,    // SetEndOfFile
  kAttributes,  // GetAttributes
  kRemove,      // RemoveFile
  kRename,      // RenameFile
  kLink,        // LinkFile
  kCount
};

// The `nth` call of `op` from now on (1 = the next one) fails with `code`, and
// so do the `times - 1` calls after it; `times` below 0 fails every call from
// the nth on until ClearFaults.
void InjectFault(FaultOp op, int nth, int32_t code, int times = 1);
// The `nth` call of `op` from now on ends the process at once (SIGKILL), as a
// kill at that moment would: for tests that stop a writer, in a child
// process, at a chosen call instead of after a delay.
void InjectStop(FaultOp op, int nth);
// The `nth` write of a whole file from now on (whole_file.h) puts only its
// first `keep` bytes in the file and still reports every byte written, as a
// file system that loses the end of a write does: for tests of the checks
// that read a file back before trusting it.
void InjectShortWrite(int nth, size_t keep);
void ClearFaults();

// Called by the file layer before each call of `op`: answers the code to
// fail with, or 0.
int32_t TakeFault(FaultOp op);
// Called by the file layer before a write of `count` bytes: how many of them
// to put in the file (`count` unless a short write is armed for this one).
size_t TakeShortWrite(size_t count);

// How many calls of `op` the file layer has made (asked TakeFault about),
// armed or not: tests count the reads of a walk with it.
uint64_t FaultCalls(FaultOp op);

}  // namespace platform
