/*
 * Turns a password into a prefixed base64 string with a random nonce and back, and keeps that
 * string as one value of the settings store. Sealing and opening both get their key from
 * LoadBoxKey, which reads the key file through a checked folder and hashes it with the machine id.
 * Only sealing may create the folder and the file; opening reports them as missing. StartSodium
 * has to run before the guarded buffers are made. Nothing is cached: the key is loaded again for
 * each call and wiped at its end.
 */
#include "settings/password_vault.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <vector>

#include "platform/private_folder.h"
#include "platform/program_folder.h"
#include "platform/user_folders.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {

namespace {

using platform::PrivateFolder;
using platform::PrivateStatus;

constexpr char kSealedPrefix[] = "sealed:";
// sizeof counts the closing zero of the literal, so the prefix is 8 - 1 = 7 characters.
constexpr qsizetype kPrefixSize = sizeof(kSealedPrefix) - 1;
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacSize = crypto_secretbox_MACBYTES;

// Bytes that may hold a secret: wiped when they go.
class SecretBytes {
 public:
  // The size is fixed for life: a vector that grew would leave an unwiped copy of its bytes in the
  // memory it gave back.
  explicit SecretBytes(size_t size) : bytes_(size) {}
  // A plain memset just before the memory is freed may be optimized away; sodium_memzero is not.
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
  // The accessors hand out only a pointer, so the array is never shared. If it were, data() would
  // detach and the wipe would hit a fresh copy instead of the original.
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
  // sodium_init answers 1 when the library is already running, so calling this before every
  // operation is fine; only a negative result is a failure.
  if (sodium_init() < 0) {
    throw EPasswordVaultError(
        QStringLiteral("The password vault cannot start its cryptography library."));
  }
}

// One message covers several causes because a failed authentication looks the same whether the
// key, the machine id or the stored value has changed.
EPasswordVaultError CannotOpen(const QString& keyFile) {
  return EPasswordVaultError(
      QStringLiteral("The saved FTP password cannot be unlocked with the key file %1: it was "
                     "saved by another user or on another computer, or it is damaged. Type the "
                     "password again in Setup and save it.")
          .arg(keyFile));
}

// Memory from sodium_malloc for key bytes: kept out of swap, fenced by
// guard pages, wiped and freed when it goes.
class GuardedBytes {
 public:
  // The memory does not come zeroed; whoever makes the buffer has to fill it before reading it.
  explicit GuardedBytes(size_t size)
      : bytes_(static_cast<unsigned char*>(sodium_malloc(size))), size_(size) {
    if (!bytes_) {
      throw EPasswordVaultError(
          QStringLiteral("The password vault cannot get protected memory for its key."));
    }
  }
  ~GuardedBytes() { sodium_free(bytes_); }
  // A copy would hold the same pointer and free it a second time.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  unsigned char* bytes_;
  size_t size_;
};

// vault.key in the user's data folder; empty when there is no home folder.
QString UsersKeyFile() {
  const std::string folder = platform::DataFolder();
  if (folder.empty()) return QString();
  // The folder is in the file system's byte encoding. LoadBoxKey turns the QString back with
  // encodeName before it opens anything.
  return QFile::decodeName(platform::JoinPath(folder, "vault.key").c_str());
}

EPasswordVaultError KeyMissing(const QString& keyFile) {
  return EPasswordVaultError(
      QStringLiteral("The saved FTP password cannot be unlocked: its key file %1 is missing. "
                     "Type the password again in Setup and save it.")
          .arg(keyFile));
}

// Why the folder of the key cannot be used.
EPasswordVaultError FolderRefused(const QString& folder, PrivateStatus status, int error) {
  QString why;
  switch (status) {
    case PrivateStatus::kSymlink:
      why = QStringLiteral("is a symbolic link");
      break;
    case PrivateStatus::kNotOwned:
      why = QStringLiteral("belongs to another user");
      break;
    case PrivateStatus::kOpenToOthers:
      why = QStringLiteral("can be changed by other users");
      break;
    case PrivateStatus::kNotRegular:
      why = QStringLiteral("is not a folder");
      break;
    // The remaining statuses are explained by the system error number alone, whose text comes in
    // the locale's encoding.
    default:
      return EPasswordVaultError(QStringLiteral("Cannot use the folder %1 of the password key: %2.")
                                     .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
  }
  // Both markers are filled by one arg call, so a folder name that itself contains "%2" is not
  // filled in again. The folder goes in twice, the second time inside the chmod command.
  return EPasswordVaultError(
      QStringLiteral("The folder %1 of the password key %2, so the key is not used. Make it a "
                     "folder of your own that only you can change (chmod 700 \"%1\") and try "
                     "again.")
          .arg(folder, why));
}

// Why the key file cannot be used.
EPasswordVaultError KeyRefused(const QString& keyFile, PrivateStatus status, int error) {
  switch (status) {
    // Reached when the folder exists without the key file and the caller did not ask for a new
    // key.
    case PrivateStatus::kMissing:
      return KeyMissing(keyFile);
    case PrivateStatus::kSymlink:
    case PrivateStatus::kNotRegular:
      return EPasswordVaultError(
          QStringLiteral("The password key file %1 is not a plain file (it is a symbolic link or "
                         "a folder), so it is not used. Remove it, then type the password again "
                         "in Setup and save it.")
              .arg(keyFile));
    case PrivateStatus::kNotOwned:
      return EPasswordVaultError(
          QStringLiteral("The password key file %1 belongs to another user, so it is not used. "
                         "Remove it, then type the password again in Setup and save it.")
              .arg(keyFile));
    case PrivateStatus::kOpenToOthers:
      return EPasswordVaultError(
          QStringLiteral("The password key file %1 can be read or changed by other users, so it "
                         "is not used. Make it private (chmod 600 \"%1\") and try again.")
              .arg(keyFile));
    case PrivateStatus::kWrongSize:
      return EPasswordVaultError(
          QStringLiteral("The password key file %1 is damaged: it does not hold a key of %2 "
                         "bytes. Remove it, then type the password again in Setup and save it.")
              .arg(keyFile)
              .arg(kKeySize));
    default:
      return EPasswordVaultError(QStringLiteral("Cannot use the password key file %1: %2.")
                                     .arg(keyFile, QString::fromLocal8Bit(std::strerror(error))));
  }
}

}  // namespace

// The secretbox key: the key file's bytes hashed with the machine id.
class PasswordVault::BoxKey {
 public:
  // The buffer holds no usable key until LoadBoxKey has filled it.
  BoxKey() : bytes_(kKeySize) {}
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  GuardedBytes bytes_;
};

EPasswordVaultError::EPasswordVaultError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

PasswordVault::PasswordVault() : PasswordVault(UsersKeyFile(), QStringLiteral("/etc/machine-id")) {}

PasswordVault::PasswordVault(const QString& keyFile, const QString& machineIdFile)
    : keyFile_(keyFile), machineIdFile_(machineIdFile) {}

bool PasswordVault::IsSealed(const QString& stored) {
  // The prefix alone decides; whether the rest is sound base64 is found out in Open.
  return stored.startsWith(QLatin1String(kSealedPrefix));
}

QString PasswordVault::ReadRemotePassword(const SettingsStore& store, QString* problem) const {
  const QString stored = store.ReadString(keys::kSiteSetup, keys::kRemotePassword, QString());
  // A missing value arrives here as empty text and is returned too, so neither case needs a key
  // file or the library.
  if (!IsSealed(stored)) return stored;
  try {
    return Open(stored);
  } catch (const EPasswordVaultError& e) {
    // `problem` is written only on failure. A caller that tests it afterwards has to pass in an
    // empty string.
    if (!problem) throw;
    *problem = e.Message();
    return QString();
  }
}

void PasswordVault::WriteRemotePassword(SettingsStore& store, const QString& clear) const {
  // Seal runs while the arguments are worked out, before WriteString starts, so its exception
  // leaves the old value in place. Empty text skips it, and no key is made.
  store.WriteString(keys::kSiteSetup, keys::kRemotePassword,
                    clear.isEmpty() ? QString() : Seal(clear));
}

QString PasswordVault::Seal(const QString& clear) const {
  StartSodium();
  BoxKey key;
  LoadBoxKey(key, /*create=*/true);
  const SecretUtf8 plain(clear);
  // The layout is nonce, authentication tag, encrypted text. "hunter2" takes 24 + 16 + 7 = 47
  // bytes, which is 64 base64 characters and 71 with the prefix.
  QByteArray sealed(static_cast<qsizetype>(kNonceSize + kMacSize + plain.size()), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // The nonce must be new for every seal, since two texts encrypted under one key and nonce would
  // give away how they differ. It is no secret and is stored in front for Open to use.
  randombytes_buf(out, kNonceSize);
  crypto_secretbox_easy(out + kNonceSize, plain.data(), plain.size(), out, key.data());
  return QLatin1String(kSealedPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString PasswordVault::Open(const QString& stored) const {
  if (!IsSealed(stored)) throw CannotOpen(keyFile_);
  StartSodium();
  BoxKey key;
  LoadBoxKey(key, /*create=*/false);
  // The strict option makes a stray character an error; by default Qt would skip it and decode the
  // rest.
  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefixSize).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  const QByteArray& sealed = decoded.decoded;
  // This has to come before the subtraction below, which is unsigned: 20 bytes minus 40 would wrap
  // round to an enormous buffer size. Exactly 40 bytes pass, as that is an empty text in sealed
  // form.
  if (!decoded || static_cast<size_t>(sealed.size()) < kNonceSize + kMacSize) {
    throw CannotOpen(keyFile_);
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
  SecretBytes plain(static_cast<size_t>(sealed.size()) - kNonceSize - kMacSize);
  // The tag is verified before anything is decrypted, so a wrong key or a changed byte ends in the
  // exception and not in garbled text.
  if (crypto_secretbox_open_easy(plain.data(), in + kNonceSize, sealed.size() - kNonceSize, in,
                                 key.data()) != 0) {
    throw CannotOpen(keyFile_);
  }
  return QString::fromUtf8(reinterpret_cast<const char*>(plain.data()),
                           static_cast<qsizetype>(plain.size()));
}

// Fills `key` in order: open the folder, read the key file, make it if it is missing and `create`
// is set, then hash it with the machine id. `key` is written only in the last step, so it must not
// be used after an exception.
void PasswordVault::LoadBoxKey(BoxKey& key, bool create) const {
  // The folder is checked before anything is made in it, and every later
  // step goes through the folder that was checked.
  if (keyFile_.isEmpty()) {
    throw EPasswordVaultError(
        QStringLiteral("The password key file has no folder: there is no home folder (HOME is "
                       "not set and the user database has none)."));
  }
  const QString folderPath = QFileInfo(keyFile_).absolutePath();
  const QByteArray keyName = QFile::encodeName(QFileInfo(keyFile_).fileName());
  PrivateFolder folder;
  const PrivateStatus opened = folder.Open(QFile::encodeName(folderPath).toStdString(), create);
  // Without `create`, a missing folder means a missing key, and the user gets the same advice.
  if (opened == PrivateStatus::kMissing) throw KeyMissing(keyFile_);
  if (opened != PrivateStatus::kOk) throw FolderRefused(folderPath, opened, folder.error());

  GuardedBytes fileKey(kKeySize);
  PrivateStatus read = folder.Read(keyName.constData(), fileKey.data(), fileKey.size());
  // Only a missing file leads to a new key. One that is damaged or refused is left alone, because
  // replacing it would make every value sealed with it impossible to open.
  if (read == PrivateStatus::kMissing && create) {
    GuardedBytes newKey(kKeySize);
    randombytes_buf(newKey.data(), newKey.size());
    const PrivateStatus made = folder.CreateNew(keyName.constData(), newKey.data(), newKey.size());
    // kExists: another copy of the program made the key meanwhile; use it.
    if (made != PrivateStatus::kOk && made != PrivateStatus::kExists) {
      throw EPasswordVaultError(
          QStringLiteral("Cannot create the password key file %1: %2.")
              .arg(keyFile_, QString::fromLocal8Bit(std::strerror(folder.error()))));
    }
    // The file is read back instead of using newKey, so that when another copy of the program was
    // first, both work with the key that is really in the file.
    read = folder.Read(keyName.constData(), fileKey.data(), fileKey.size());
  }
  if (read != PrivateStatus::kOk) throw KeyRefused(keyFile_, read, folder.error());

  // The machine id ties the sealed value to this computer as well: a copy of
  // the key file and the settings taken elsewhere does not open it.
  QByteArray machineId;
  QFile idFile(machineIdFile_);
  // Trimming keeps a trailing line break out of the hash. If the file cannot be opened the id
  // stays empty and the key depends on the key file alone; should the id appear or change later,
  // values sealed before no longer open.
  if (idFile.open(QIODevice::ReadOnly)) machineId = idFile.readAll().trimmed();
  // The file's key is the hash key and the machine id the message, so a change in either gives a
  // different box key.
  crypto_generichash(key.data(), kKeySize, reinterpret_cast<const unsigned char*>(machineId.data()),
                     static_cast<unsigned long long>(machineId.size()), fileKey.data(), kKeySize);
}

}  // namespace wareloom
