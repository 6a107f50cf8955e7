// Who this process is (its id and its machine's host name), and whether a
// process of this machine is still running: for files that name their writer,
// so that a reader can tell a writer at work from one that is gone.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct ProcessIdentity {
  uint32_t process = 0;
  std::string host;  // at most 64 bytes; empty when the system gives none
};

ProcessIdentity ThisProcess();

// Whether process `process` of this machine exists (it may belong to
// another user). False for 0.
bool ProcessRunning(uint32_t process);

}  // namespace platform
