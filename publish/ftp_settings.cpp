#include "publish/ftp_settings.h"

#include <algorithm>
#include <cctype>

namespace wareloom {

std::string HostFileNameFor(const std::string& remoteDirectory) {
  return remoteDirectory + "catalog.htm";
}

std::string PortArgument(unsigned int ipv4, unsigned short port) {
  return std::to_string((ipv4 >> 24) & 0xFF) + "," + std::to_string((ipv4 >> 16) & 0xFF) + "," +
         std::to_string((ipv4 >> 8) & 0xFF) + "," + std::to_string(ipv4 & 0xFF) + "," +
         std::to_string((port >> 8) & 0xFF) + "," + std::to_string(port & 0xFF);
}

bool SettingIsOn(const std::string& text) {
  std::string t = text;
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return t == "1" || t == "true" || t == "yes" || t == "on";
}

}  // namespace wareloom
