// The upload's protocol and port as the "Site Setup" section stores them,
// read the same way by the Setup dialog and by the upload. A "protocol" of
// "ftp", "ftps" or "sftp" (in any case) names it; a store that has only
// "use TLS" (written by an earlier version) reads as FTP, or as FTP with TLS
// when "use TLS" is on. "use TLS" on never reads as less than TLS: an
// earlier version that turned it on beside a stored "ftp" meant TLS.
#pragma once

#include <QString>
#include <optional>

namespace wareloom {

enum class UploadProtocol { kFtp, kFtps, kSftp };

// The stored name of a protocol: "ftp", "ftps" or "sftp".
QString StoredProtocolName(UploadProtocol protocol);

// The protocol that the stored "protocol" and "use TLS" texts choose; empty
// when either holds something not recognised, so that nothing is sent on a
// guess.
std::optional<UploadProtocol> ReadStoredProtocol(const QString& protocol, const QString& useTls);

// The stored "port": 0 for empty text (the protocol's own port), the number
// for 1 to 65535 written in decimal digits, empty for anything else.
std::optional<int> ReadStoredPort(const QString& port);

}  // namespace wareloom
