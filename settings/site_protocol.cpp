/*
 * Converts the upload's stored protocol and port texts into checked values, giving an empty result
 * for text it does not recognise.
 */
#include "settings/site_protocol.h"

#include "settings/setup_values.h"

namespace wareloom {

QString StoredProtocolName(UploadProtocol protocol) {
  switch (protocol) {
    case UploadProtocol::kFtps:
      return QStringLiteral("ftps");
    case UploadProtocol::kSftp:
      return QStringLiteral("sftp");
    case UploadProtocol::kFtp:
      break;
  }
  return QStringLiteral("ftp");
}

std::optional<UploadProtocol> ReadStoredProtocol(const QString& protocol, const QString& useTls) {
  auto is = [&](const char* name) {
    return protocol.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  if (is("sftp")) return UploadProtocol::kSftp;
  if (is("ftps")) return UploadProtocol::kFtps;
  // An empty protocol and "ftp" both go on to useTls, so "ftp" beside "yes" gives kFtps.
  if (!protocol.isEmpty() && !is("ftp")) return std::nullopt;
  switch (ReadStoredChoice(useTls)) {
    case StoredChoice::kOn:
      return UploadProtocol::kFtps;
    case StoredChoice::kOff:
      return UploadProtocol::kFtp;
    case StoredChoice::kNotRecognised:
      break;
  }
  return std::nullopt;
}

std::optional<int> ReadStoredPort(const QString& port) {
  if (port.isEmpty()) return 0;
  // Five digits suffice for 65535, and the limit keeps value at 99999 or less, so it cannot
  // overflow.
  if (port.size() > 5) return std::nullopt;
  int value = 0;
  for (QChar c : port) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  // A written "0" is refused, since 0 is the result for empty text.
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

}  // namespace wareloom
