#include "settings/password_vault.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <vector>

#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {

namespace {

constexpr char kSealedPrefix[] = "sealed:";
constexpr qsizetype kPrefixSize = sizeof(kSealedPrefix) - 1;
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacSize = crypto_secretbox_MACBYTES;

// Bytes that may hold a secret: wiped when they go.
class SecretBytes {
 public:
  explicit SecretBytes(size_t size) : bytes_(size) {}
  ~SecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

// The clear text as UTF-8, wiped when it goes.
class SecretUtf8 {
 public:
  explicit SecretUtf8(const QString& text) : bytes_(text.toUtf8()) {}
  ~SecretUtf8() { sodium_memzero(bytes_.data(), bytes_.size()); }
  SecretUtf8(const SecretUtf8&) = delete;
  SecretUtf8& operator=(const SecretUtf8&) = delete;

  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.constData());
  }
  size_t size() const { return static_cast<size_t>(bytes_.size()); }

 private:
  QByteArray bytes_;
};

void StartSodium() {
  if (sodium_init() < 0) {
    throw EPasswordVaultError(
        QStringLiteral("The password vault cannot start its cryptography library."));
  }
}

EPasswordVaultError CannotOpen(const QString& keyFile) {
  return EPasswordVaultError(
      QStringLiteral("The saved FTP password cannot be unlocked with the key file %1: it was "
                     "saved by another user or on another computer, or it is damaged. Type the "
                     "password again in Setup and save it.")
          .arg(keyFile));
}

// Refuses a key that others could read or replace.
void CheckPrivate(const QString& keyFile) {
  const QString folder = QFileInfo(keyFile).absolutePath();
  if (QFileInfo(folder).permissions() & (QFile::WriteGroup | QFile::WriteOther)) {
    throw EPasswordVaultError(
        QStringLiteral("The folder %1 of the password key can be changed by other users, so the "
                       "key is not used. Make the folder private (chmod 700 \"%1\") and try again.")
            .arg(folder));
  }
  const QFile::Permissions others =
      QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
  if (QFileInfo(keyFile).permissions() & others) {
    throw EPasswordVaultError(
        QStringLiteral("The password key file %1 can be read or changed by other users, so it is "
                       "not used. Make it private (chmod 600 \"%1\") and try again.")
            .arg(keyFile));
  }
}

}  // namespace

// The secretbox key: the key file's bytes hashed with the machine id.
class PasswordVault::BoxKey {
 public:
  BoxKey() : bytes_(kKeySize) {}
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  SecretBytes bytes_;
};

EPasswordVaultError::EPasswordVaultError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

PasswordVault::PasswordVault()
    : PasswordVault(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/wareloom/vault.key"),
                    QStringLiteral("/etc/machine-id")) {}

PasswordVault::PasswordVault(const QString& keyFile, const QString& machineIdFile)
    : keyFile_(keyFile), machineIdFile_(machineIdFile) {}

bool PasswordVault::IsSealed(const QString& stored) {
  return stored.startsWith(QLatin1String(kSealedPrefix));
}

QString PasswordVault::ReadRemotePassword(const SettingsStore& store, QString* problem) const {
  const QString stored = store.ReadString(keys::kSiteSetup, keys::kRemotePassword, QString());
  if (!IsSealed(stored)) return stored;
  try {
    return Open(stored);
  } catch (const EPasswordVaultError& e) {
    if (!problem) throw;
    *problem = e.Message();
    return QString();
  }
}

void PasswordVault::WriteRemotePassword(SettingsStore& store, const QString& clear) const {
  store.WriteString(keys::kSiteSetup, keys::kRemotePassword,
                    clear.isEmpty() ? QString() : Seal(clear));
}

QString PasswordVault::Seal(const QString& clear) const {
  StartSodium();
  BoxKey key;
  LoadBoxKey(key, /*create=*/true);
  const SecretUtf8 plain(clear);
  QByteArray sealed(static_cast<qsizetype>(kNonceSize + kMacSize + plain.size()), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, kNonceSize);
  crypto_secretbox_easy(out + kNonceSize, plain.data(), plain.size(), out, key.data());
  return QLatin1String(kSealedPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString PasswordVault::Open(const QString& stored) const {
  if (!IsSealed(stored)) throw CannotOpen(keyFile_);
  StartSodium();
  BoxKey key;
  LoadBoxKey(key, /*create=*/false);
  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefixSize).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  const QByteArray& sealed = decoded.decoded;
  if (!decoded || static_cast<size_t>(sealed.size()) < kNonceSize + kMacSize) {
    throw CannotOpen(keyFile_);
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
  SecretBytes plain(static_cast<size_t>(sealed.size()) - kNonceSize - kMacSize);
  if (crypto_secretbox_open_easy(plain.data(), in + kNonceSize, sealed.size() - kNonceSize, in,
                                 key.data()) != 0) {
    throw CannotOpen(keyFile_);
  }
  return QString::fromUtf8(reinterpret_cast<const char*>(plain.data()),
                           static_cast<qsizetype>(plain.size()));
}

void PasswordVault::LoadBoxKey(BoxKey& key, bool create) const {
  if (!QFileInfo::exists(keyFile_)) {
    if (!create) {
      throw EPasswordVaultError(
          QStringLiteral("The saved FTP password cannot be unlocked: its key file %1 is missing. "
                         "Type the password again in Setup and save it.")
              .arg(keyFile_));
    }
    CreateKeyFile();
  }
  CheckPrivate(keyFile_);

  QFile file(keyFile_);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EPasswordVaultError(QStringLiteral("Cannot read the password key file %1: %2.")
                                  .arg(keyFile_, file.errorString()));
  }
  SecretBytes fileKey(kKeySize + 1);
  const qint64 got =
      file.read(reinterpret_cast<char*>(fileKey.data()), static_cast<qint64>(fileKey.size()));
  if (got != static_cast<qint64>(kKeySize)) {
    throw EPasswordVaultError(
        QStringLiteral("The password key file %1 is damaged: it does not hold a key of %2 bytes. "
                       "Remove it, then type the password again in Setup and save it.")
            .arg(keyFile_)
            .arg(kKeySize));
  }

  // The machine id ties the sealed value to this computer as well: a copy of
  // the key file and the settings taken elsewhere does not open it.
  QByteArray machineId;
  QFile idFile(machineIdFile_);
  if (idFile.open(QIODevice::ReadOnly)) machineId = idFile.readAll().trimmed();
  crypto_generichash(key.data(), kKeySize, reinterpret_cast<const unsigned char*>(machineId.data()),
                     static_cast<unsigned long long>(machineId.size()), fileKey.data(), kKeySize);
}

void PasswordVault::CreateKeyFile() const {
  const QString folder = QFileInfo(keyFile_).absolutePath();
  if (!QFileInfo::exists(folder)) {
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QFile file(keyFile_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
    if (QFileInfo::exists(keyFile_)) return;  // made by another copy of the program meanwhile
    throw EPasswordVaultError(QStringLiteral("Cannot create the password key file %1: %2.")
                                  .arg(keyFile_, file.errorString()));
  }
  SecretBytes fileKey(kKeySize);
  randombytes_buf(fileKey.data(), fileKey.size());
  const bool written =
      file.write(reinterpret_cast<const char*>(fileKey.data()),
                 static_cast<qint64>(fileKey.size())) == static_cast<qint64>(fileKey.size()) &&
      file.flush();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    const QString reason = file.errorString();
    file.remove();
    throw EPasswordVaultError(
        QStringLiteral("Cannot create the password key file %1: %2.").arg(keyFile_, reason));
  }
}

}  // namespace wareloom
