#include "publish/upload_catalog.h"

#include "publish/ftp_client.h"
#include "publish/known_hosts_file.h"
#include "publish/service_port.h"
#include "publish/sftp_client.h"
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

// Connects, stores and tells of success, then quits whatever happened;
// throws after the quit when connect or store failed. The same for both
// clients, which have the same three operations.
template <typename Client>
void RunUpload(Client& client, const std::string& hostName, const std::string& hostFileName,
               const UploadFeedback& feedback) {
  if (feedback.prompt) feedback.prompt(QString::fromLatin1(kConnectPrompt));
  QString failure;
  const QString host = QString::fromUtf8(hostName.c_str());
  if (!client.Connect()) {
    failure =
        QStringLiteral("Cannot log in to ") + host + QStringLiteral(": ") + client.ErrorText();
    client.Put();  // fails at once: not connected
  } else if (!client.Put()) {
    failure = QStringLiteral("Cannot store catalog.htm as ") +
              QString::fromUtf8(hostFileName.c_str()) + QStringLiteral(" on ") + host +
              QStringLiteral(": ") + client.ErrorText();
  } else if (feedback.inform) {
    feedback.inform(QString::fromLatin1(kUploadedMessage));
  }
  client.Quit();
  if (!failure.isEmpty()) throw EUploadError(failure);
}

void UploadCatalog(FtpClient& client, const SettingsStore& store, const PasswordVault& vault,
                   const UploadFeedback& feedback) {
  SftpClient sftp;
  UploadCatalog(UploadClients{client, sftp}, store, vault, feedback);
}

void UploadCatalog(const UploadClients& clients, const SettingsStore& store,
                   const PasswordVault& vault, const UploadFeedback& feedback,
                   const UploadOptions& options) {
  const QString empty;
  const std::string hostName =
      Utf8(store.ReadString(keys::kSiteSetup, keys::kRemoteAddress, empty));
  const std::string userName = Utf8(store.ReadString(keys::kSiteSetup, keys::kUserName, empty));
  const std::string directory =
      Utf8(store.ReadString(keys::kSiteSetup, keys::kRemoteDirectory, empty));
  // Every choice before the password: a refused upload leaves it sealed.
  const UploadProtocol protocol = SiteProtocol(store);
  const int storedPort = SitePort(store);
  int port = storedPort;
  if (!options.port.empty()) {
    port = ServicePort(options.port);
    if (port < 0)
      throw EUploadError(QStringLiteral("Unknown port ") + QString::fromStdString(options.port));
  }

  if (protocol == UploadProtocol::kSftp) {
    SftpClient& client = clients.sftp;
    if (clients.ftp.Busy())
      throw EUploadError(QStringLiteral("Cannot upload: another upload is under way"));
    SftpClientSettings settings = client.Settings();
    settings.hostName = hostName;
    settings.userName = userName;
    settings.port = port != 0 ? port : 22;
    settings.keyFile = Utf8(store.ReadString(keys::kSiteSetup, keys::kKeyFile, empty));
    settings.ownKnownHosts = Utf8(OwnKnownHostsFile());
    settings.userKnownHosts = Utf8(UserKnownHostsFile());
    settings.trustedHostKey = options.trustHostKey;
    settings.passWord = Utf8(vault.ReadRemotePassword(store));
    settings.localFileName = "catalog.htm";
    settings.hostFileName = HostFileNameFor(directory);
    // Refused while another upload runs: that one keeps its values, and the
    // operations fail at once.
    client.SetSettings(settings);
    std::fill(settings.passWord.begin(), settings.passWord.end(), '\0');
    if (!client.Busy()) {
      client.SetHostKeyQuestion(feedback.trustHostKey);
      client.SetPassphrasePrompt(feedback.askPassphrase);
      client.SetProgressHandler(feedback.progress);
    }
    RunUpload(client, hostName, client.Settings().hostFileName, feedback);
    return;
  }

  FtpClient& client = clients.ftp;
  if (clients.sftp.Busy())
    throw EUploadError(QStringLiteral("Cannot upload: another upload is under way"));
  FtpClientSettings settings = client.Settings();
  settings.hostName = hostName;
  settings.userName = userName;
  settings.hostDirName = directory;
  settings.passiveMode = SiteChoice(store, keys::kPassiveMode);
  settings.safeReplace = SiteChoice(store, keys::kSafeReplace);
  settings.useTls = protocol == UploadProtocol::kFtps;
  if (port != 0) settings.port = std::to_string(port);
  settings.trustedCertificate =
      Utf8(store.ReadString(keys::kSiteSetup, keys::kTrustedCertificate, empty));
  settings.passWord = Utf8(vault.ReadRemotePassword(store));
  settings.localFileName = "catalog.htm";
  settings.hostFileName = HostFileNameFor(settings.hostDirName);
  client.SetSettings(settings);
  std::fill(settings.passWord.begin(), settings.passWord.end(), '\0');
  if (!client.Busy()) client.SetProgressHandler(feedback.progress);
  RunUpload(client, client.Settings().hostName, client.Settings().hostFileName, feedback);
}

}  // namespace wareloom
