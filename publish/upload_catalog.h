// Upload Catalog: sends catalog.htm from the working directory to the web
// site with the site settings, through the main window's FTP client. The
// windowed program and wareloom-cli run this same code; they differ only in
// how the messages reach the user.
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

namespace wareloom {

class FtpClient;
class PasswordVault;
class SettingsStore;

struct UploadFeedback {
  // "Connect to the Net, then click OK", before the connection is opened;
  // returns when the user has answered. Empty: not asked.
  std::function<void(const QString& message)> prompt;
  // " catalog.htm has been uploaded ", while the control connection is still
  // open.
  std::function<void(const QString& message)> inform;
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

}  // namespace wareloom
