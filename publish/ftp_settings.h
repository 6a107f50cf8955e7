// What the upload sets on its FTP client: the fixed client settings and the
// values taken from the site settings before every upload.
#pragma once

#include <string>

namespace wareloom {

struct FtpClientSettings {
  int timeoutSeconds = 15;   // one operation's wait without progress
  std::string port = "ftp";  // service name of the control port
  bool binary = false;       // no TYPE command: the server's default, ASCII
  std::string hostName;      // "remote address"
  std::string userName;      // "user name"
  std::string hostDirName;   // "remote directory"
  std::string passWord;      // "remote password", in the clear in memory only
  std::string localFileName = "catalog.htm";
  std::string hostFileName;  // remote directory, a "/", and the file name
  // Opt-in, off by default so that the default exchange is plain active mode.
  bool passiveMode = false;        // "passive mode": EPSV, PASV when refused
  bool useTls = false;             // "use TLS": explicit FTPS (AUTH TLS, PBSZ 0, PROT P)
  std::string trustedCertificate;  // "trusted certificate": PEM file trusted instead
  // "safe replace": TYPE I, STOR to TemporaryNameFor(hostFileName), SIZE,
  // then RNFR and RNTO over the page.
  bool safeReplace = false;
};

// The remote file name: "catalog.htm" inside the remote directory. A
// directory without a trailing "/" gets one, so that "www" names the file in
// www and not a file "wwwcatalog.htm" beside it; an empty one names the file
// in the login directory.
std::string HostFileNameFor(const std::string& remoteDirectory);

// The name the page is uploaded under before it replaces the target:
// ".catalog.htm.part" in the target's folder.
std::string TemporaryNameFor(const std::string& hostFileName);

// The argument of the PORT command for an IPv4 address (host byte order) and
// port: "h1,h2,h3,h4,p1,p2".
std::string PortArgument(unsigned int ipv4, unsigned short port);

}  // namespace wareloom
