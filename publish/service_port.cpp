#include "publish/service_port.h"

#include <algorithm>
#include <cctype>

#include "platform/net_services.h"

namespace wareloom {

int ServicePort(const std::string& service) {
  if (service.empty()) return -1;
  if (std::all_of(service.begin(), service.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; })) {
    if (service.size() > 5) return -1;
    int port = std::stoi(service);
    return port >= 1 && port <= 65535 ? port : -1;
  }
  int port = platform::TcpServicePort(service);
  if (port > 0) return port;
  return service == "ftp" ? 21 : -1;
}

}  // namespace wareloom
