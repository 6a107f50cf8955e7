// The system's table of network services (/etc/services and whatever else
// the name service switch consults), for a port given by its service name.
// Safe from any thread. Also the socket and terminal calls the uploads
// need.
#pragma once

#include <string>

namespace platform {

// The TCP port the services table gives `name` ("ftp" gives 21 where the
// table lists it); -1 when the table does not list the name or cannot be
// read.
int TcpServicePort(const std::string& name);

// Ends both directions of the connected socket `fd` without closing it, so
// that a call blocked on it in another thread returns at once. Safe from
// any thread; a negative `fd` does nothing.
void ShutdownSocket(int fd);

// A second descriptor for the socket `fd` (close-on-exec), which keeps the
// connection open when `fd` is closed: closing `fd` then sends nothing to
// the peer. Closing the new one ends the connection. -1 when none can be
// made.
int DuplicateSocket(int fd);

// Ends the sending direction of the connected socket `fd`: the peer reads
// the end of the stream after what was sent, and the receiving direction
// stays open. False when the system refuses (not a connected socket).
bool ShutdownSocketSending(int fd);

// Closes the socket descriptor `fd`; a negative `fd` does nothing.
void CloseSocket(int fd);

// Whether `fd` (1 for standard output) is a terminal.
bool IsTerminal(int fd);

}  // namespace platform
