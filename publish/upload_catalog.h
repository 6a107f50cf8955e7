// Upload Catalog: sends catalog.htm from the working directory to the web
// site with the site settings, through the main window's FTP client. The
// windowed program and wareloom-cli run this same code; they differ only in
// how the messages reach the user.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "publish/host_key_check.h"

namespace wareloom {

class FtpClient;
class PasswordVault;
class SettingsStore;
class SftpClient;

struct UploadFeedback {
  // "Connect to the Net, then click OK", before the connection is opened;
  // returns when the user has answered. Empty: not asked.
  std::function<void(const QString& message)> prompt;
  // " catalog.htm has been uploaded ", while the control connection is still
  // open.
  std::function<void(const QString& message)> inform;
  // The bytes of the page the server has taken, of the total, during the
  // transfer. Empty: not told.
  std::function<void(int64_t sent, int64_t total)> progress;
  // SFTP: whether to trust a host key not known yet; empty where nobody can
  // answer (the upload is then refused unless the key was given to trust).
  HostKeyQuestion trustHostKey;
  // SFTP: the passphrase of an encrypted key file, empty when the user
  // declines; no function: such a key is left to ssh-agent.
  std::function<std::optional<std::string>(const std::string& keyFile)> askPassphrase;
};

// What the caller chooses beside the settings (wareloom-cli's options).
struct UploadOptions {
  // The server's port (digits, or a service name), in place of the stored
  // one; empty: the stored one, or the protocol's own.
  std::string port;
  // A host key fingerprint ("SHA256:...") to trust and record when the SFTP
  // server's key is not known yet.
  std::string trustHostKey;
};

// The main window's two clients, lent to one upload.
struct UploadClients {
  FtpClient& ftp;
  SftpClient& sftp;
};

// Why the upload failed: the server's reply or the client's error, never the
// password. what() is UTF-8.
class EUploadError : public std::runtime_error {
 public:
  explicit EUploadError(const QString& message);
  QString Message() const { return QString::fromUtf8(what()); }
};

inline constexpr char kConnectPrompt[] = "Connect to the Net, then click OK";
inline constexpr char kUploadedMessage[] = " catalog.htm has been uploaded ";

// Reads "remote address", "user name", "remote directory", the opt-in
// "passive mode", "use TLS" and "trusted certificate", and the password into
// the client (its Port and Timeout stay as they are), prompts, connects,
// stores and tells of success, then quits whatever happened. Throws
// EUploadError after the quit when connect or store failed. Before anything
// is asked or sent, a choice that is neither on nor off (ReadStoredChoice)
// throws EUploadError naming the setting and its value, and a password that
// cannot be opened throws the vault's error.
void UploadCatalog(FtpClient& client, const SettingsStore& store, const PasswordVault& vault,
                   const UploadFeedback& feedback);
// The same with the protocol of the settings: FTP and FTP with TLS through
// `clients.ftp`, SFTP through `clients.sftp` (with the key file, the known
// hosts and the feedback's questions), always uploading beside the page and
// renaming over it. An upload while either client is busy fails at once.
void UploadCatalog(const UploadClients& clients, const SettingsStore& store,
                   const PasswordVault& vault, const UploadFeedback& feedback,
                   const UploadOptions& options = {});

}  // namespace wareloom
