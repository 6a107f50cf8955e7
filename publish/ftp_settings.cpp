/*
 * Builds the strings the FTP upload needs, namely the remote file name, a temporary name beside it
 * and the PORT argument, as plain text work without I/O.
 */
#include "publish/ftp_settings.h"

namespace wareloom {

std::string HostFileNameFor(const std::string& remoteDirectory) {
  const std::string file = "catalog.htm";
  if (remoteDirectory.empty() || remoteDirectory.back() == '/') return remoteDirectory + file;
  return remoteDirectory + "/" + file;
}

std::string TemporaryNameFor(const std::string& hostFileName) {
  // "www/catalog.htm" has its slash at 3, so start is 4 and the result "www/.catalog.htm.part";
  // without a slash start is 0.
  const size_t slash = hostFileName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return hostFileName.substr(0, start) + "." + hostFileName.substr(start) + ".part";
}

std::string PortArgument(unsigned int ipv4, unsigned short port) {
  return std::to_string((ipv4 >> 24) & 0xFF) + "," + std::to_string((ipv4 >> 16) & 0xFF) + "," +
         std::to_string((ipv4 >> 8) & 0xFF) + "," + std::to_string(ipv4 & 0xFF) + "," +
         std::to_string((port >> 8) & 0xFF) + "," + std::to_string(port & 0xFF);
}

}  // namespace wareloom
