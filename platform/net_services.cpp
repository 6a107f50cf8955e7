#include "platform/net_services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {

int TcpServicePort(const std::string& name) {
  if (name.empty()) return -1;
  // getservbyname_r answers ERANGE when an entry (its aliases) does not fit
  // the buffer: try again with a larger one, up to a bound.
  for (size_t size = 1024; size <= 1024 * 1024; size *= 4) {
    std::vector<char> buffer(size);
    servent entry{};
    servent* found = nullptr;
    int err = getservbyname_r(name.c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE) continue;
    if (err != 0 || found == nullptr) return -1;
    return ntohs(static_cast<uint16_t>(found->s_port));
  }
  return -1;
}

void ShutdownSocket(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

int DuplicateSocket(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool ShutdownSocketSending(int fd) { return fd >= 0 && shutdown(fd, SHUT_WR) == 0; }

void CloseSocket(int fd) {
  if (fd >= 0) close(fd);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace platform
