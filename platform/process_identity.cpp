#include "platform/process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

ProcessIdentity ThisProcess() {
  ProcessIdentity identity;
  identity.process = static_cast<uint32_t>(getpid());
  char host[65] = {};
  if (gethostname(host, sizeof host - 1) == 0) identity.host.assign(host, strnlen(host, 64));
  return identity;
}

bool ProcessRunning(uint32_t process) {
  if (process == 0 || process > static_cast<uint32_t>(INT32_MAX)) return false;
  // A process of another user answers EPERM: it is there all the same.
  return kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

}  // namespace platform
