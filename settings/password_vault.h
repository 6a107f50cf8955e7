// Keeps the FTP password ("Site Setup" / "remote password") sealed in the
// settings store: libsodium secretbox under a per-user key file mixed with the
// machine id, stored as "sealed:" + base64(nonce || box). The clear password
// exists only in memory; it is never written, logged or put in a message.
// User-interface thread only.
#pragma once

#include <QString>
#include <stdexcept>

namespace wareloom {

class SettingsStore;

// A failure of the vault. The message says what is wrong and what to do, and
// never holds the password or the stored value. what() is UTF-8.
class EPasswordVaultError : public std::runtime_error {
 public:
  explicit EPasswordVaultError(const QString& message);
  QString Message() const { return QString::fromUtf8(what()); }
};

class PasswordVault {
 public:
  // The user's vault: the key vault.key in the user's data folder
  // (platform::DataFolder(): $XDG_DATA_HOME/wareloom when XDG_DATA_HOME is
  // an absolute path, ~/.local/share/wareloom otherwise), mixed with
  // /etc/machine-id.
  PasswordVault();
  // A vault with its key in `keyFile`, mixed with the contents of
  // `machineIdFile` (nothing is mixed in when that file is missing).
  PasswordVault(const QString& keyFile, const QString& machineIdFile);

  // The stored password: opened when sealed; as it is when stored in the
  // clear by an earlier version; empty when missing. A sealed value that
  // cannot be opened (the key is missing, belongs to another user or
  // machine, or the value is damaged) throws EPasswordVaultError, so that
  // nothing is sent with a wrong password; when `problem` is given, the
  // result is empty text instead and the message goes there, for a caller
  // that lets the user type the password again.
  QString ReadRemotePassword(const SettingsStore& store, QString* problem = nullptr) const;
  // Stores `clear` sealed, replacing any earlier value (a clear one too).
  // Empty text is stored as empty text. Creates the key file on first use,
  // readable and writable by the user only, in a folder of the user's own
  // (mode 0700). Throws EPasswordVaultError before anything is written when
  // the password cannot be sealed, and refuses a key folder or key file that
  // is a symbolic link, belongs to another user or is open to others.
  void WriteRemotePassword(SettingsStore& store, const QString& clear) const;

  // The stored form of `clear`, and back.
  QString Seal(const QString& clear) const;
  QString Open(const QString& stored) const;
  // Whether `stored` is in the sealed form (else it is clear text).
  static bool IsSealed(const QString& stored);

  const QString& KeyFile() const { return keyFile_; }

 private:
  class BoxKey;
  void LoadBoxKey(BoxKey& key, bool create) const;

  QString keyFile_;
  QString machineIdFile_;
};

}  // namespace wareloom
