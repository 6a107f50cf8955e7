// The control port of the FTP client's Port property: a port number given as
// digits, or a service name looked up in the system's services table.
#pragma once

#include <string>

namespace wareloom {

// The TCP port of `service`: digits are the port itself (1 to 65535); a name
// is looked up in the services table, and "ftp" gives 21 when the table does
// not list it. -1 for an unknown name or a port out of range.
int ServicePort(const std::string& service);

}  // namespace wareloom
