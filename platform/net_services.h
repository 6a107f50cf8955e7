// The system's table of network services (/etc/services and whatever else
// the name service switch consults), for a port given by its service name.
// Safe from any thread.
#pragma once

#include <string>

namespace platform {

// The TCP port the services table gives `name` ("ftp" gives 21 where the
// table lists it); -1 when the table does not list the name or cannot be
// read.
int TcpServicePort(const std::string& name);

}  // namespace platform
