#include "publish/service_port.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>

namespace wareloom {

int ServicePort(const std::string& service) {
  if (service.empty()) return -1;
  if (std::all_of(service.begin(), service.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; })) {
    if (service.size() > 5) return -1;
    int port = std::stoi(service);
    return port >= 1 && port <= 65535 ? port : -1;
  }
  servent entry{};
  servent* found = nullptr;
  char buffer[4096];
  if (getservbyname_r(service.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 &&
      found != nullptr) {
    return ntohs(static_cast<uint16_t>(found->s_port));
  }
  return service == "ftp" ? 21 : -1;
}

}  // namespace wareloom
