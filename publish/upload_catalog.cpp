#include "publish/upload_catalog.h"

#include "publish/ftp_client.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"
#include "settings/setup_values.h"
#include "settings/site_protocol.h"

namespace wareloom {
namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// An opt-in choice of Site Setup. A value that is neither on nor off refuses
// the upload: counting it as off would send the password in the clear (use
// TLS) or open a data port the user did not choose (passive mode).
bool SiteChoice(const SettingsStore& store, const char* key) {
  const QString stored = store.ReadString(keys::kSiteSetup, key, QString());
  switch (ReadStoredChoice(stored)) {
    case StoredChoice::kOn:
      return true;
    case StoredChoice::kOff:
      return false;
    case StoredChoice::kNotRecognised:
      break;
  }
  throw EUploadError(QStringLiteral("The Site Setup setting \"") + QString::fromLatin1(key) +
                     QStringLiteral("\" holds \"") + stored +
                     QStringLiteral("\", which is neither on nor off, so nothing was sent: "
                                    "tick or clear it in Setup and save."));
}

// The protocol the site settings choose; one that is not recognised refuses
// the upload before anything is sent.
UploadProtocol SiteProtocol(const SettingsStore& store) {
  const QString protocol = store.ReadString(keys::kSiteSetup, keys::kProtocol, QString());
  const QString useTls = store.ReadString(keys::kSiteSetup, keys::kUseTls, QString());
  if (std::optional<UploadProtocol> p = ReadStoredProtocol(protocol, useTls)) return *p;
  if (ReadStoredChoice(useTls) == StoredChoice::kNotRecognised) SiteChoice(store, keys::kUseTls);
  throw EUploadError(QStringLiteral("The Site Setup setting \"protocol\" holds \"") + protocol +
                     QStringLiteral("\", which is none of ftp, ftps and sftp, so nothing was "
                                    "sent: choose the protocol in Setup and save."));
}

// The stored port, 0 for the protocol's own.
int SitePort(const SettingsStore& store) {
  const QString stored = store.ReadString(keys::kSiteSetup, keys::kPort, QString());
  if (std::optional<int> port = ReadStoredPort(stored)) return *port;
  throw EUploadError(QStringLiteral("The Site Setup setting \"port\" holds \"") + stored +
                     QStringLiteral("\", which is not a port number from 1 to 65535, so nothing "
                                    "was sent: correct it in Setup and save."));
}

}  // namespace

EUploadError::EUploadError(const QString& message) : std::runtime_error(message.toStdString()) {}

void UploadCatalog(FtpClient& client, const SettingsStore& store, const PasswordVault& vault,
                   const UploadFeedback& feedback) {
  FtpClientSettings settings = client.Settings();
  const QString empty;
  settings.hostName = Utf8(store.ReadString(keys::kSiteSetup, keys::kRemoteAddress, empty));
  settings.userName = Utf8(store.ReadString(keys::kSiteSetup, keys::kUserName, empty));
  settings.hostDirName = Utf8(store.ReadString(keys::kSiteSetup, keys::kRemoteDirectory, empty));
  // The choices before the password: a refused upload leaves it sealed.
  settings.passiveMode = SiteChoice(store, keys::kPassiveMode);
  settings.useTls = SiteProtocol(store) == UploadProtocol::kFtps;
  // The stored port serves unless the caller chose one (wareloom-cli --port).
  const int port = SitePort(store);
  if (port != 0 && settings.port == FtpClientSettings().port) settings.port = std::to_string(port);
  settings.trustedCertificate =
      Utf8(store.ReadString(keys::kSiteSetup, keys::kTrustedCertificate, empty));
  settings.passWord = Utf8(vault.ReadRemotePassword(store));
  settings.localFileName = "catalog.htm";
  settings.hostFileName = HostFileNameFor(settings.hostDirName);
  // Refused while another upload runs: that one keeps its values, and the
  // operations below fail at once.
  client.SetSettings(settings);
  settings.passWord.assign(settings.passWord.size(), '\0');

  if (feedback.prompt) feedback.prompt(QString::fromLatin1(kConnectPrompt));

  QString failure;
  QString host = QString::fromUtf8(client.Settings().hostName.c_str());
  if (!client.Connect()) {
    failure =
        QStringLiteral("Cannot log in to ") + host + QStringLiteral(": ") + client.ErrorText();
    client.Put();  // fails at once: not connected
  } else if (!client.Put()) {
    failure = QStringLiteral("Cannot store catalog.htm as ") +
              QString::fromUtf8(client.Settings().hostFileName.c_str()) + QStringLiteral(" on ") +
              host + QStringLiteral(": ") + client.ErrorText();
  } else if (feedback.inform) {
    feedback.inform(QString::fromLatin1(kUploadedMessage));
  }
  client.Quit();
  if (!failure.isEmpty()) throw EUploadError(failure);
}

}  // namespace wareloom
