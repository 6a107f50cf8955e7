// A file descriptor owned by the platform code that opened it: closed once,
// when it goes, unless it was handed over or closed before. For the OS files
// of platform/ only; nothing outside platform/ sees a descriptor.
#pragma once

#include <errno.h>
#include <unistd.h>

namespace platform {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; it is then no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false when the close reports a failure (a network file
  // system may report a lost write only here).
  bool Close() {
    const int fd = Release();
    return close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

}  // namespace platform
