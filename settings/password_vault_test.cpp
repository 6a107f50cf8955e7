/*
 * Runs the vault on real files in a temporary folder, with a settings store, a key folder and a
 * made-up machine id side by side. The tests cover the round trip, values and keys spoiled after
 * sealing, and key files or folders that must be refused. Refusals are checked twice over: by the
 * wording of the message, and by comparing the stored value before and after. Stores and vaults
 * are mostly created anew for each step, so a result cannot rest on what an earlier object
 * remembered.
 */
#include "settings/password_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "platform/scoped_env_test.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

using platform::testing::ScopedEnv;

// Qt reports the current user's rights in the User bits beside the Owner bits. With both masked
// out, only rights of the group or of others can remain.
constexpr QFile::Permissions kOwnerAndUser = QFile::ReadOwner | QFile::WriteOwner |
                                             QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                                             QFile::ExeUser;

class PasswordVaultTest : public testing::Test {
 protected:
  // The id file is the test's own, so no result depends on the computer's /etc/machine-id. Its
  // trailing line break is one that the vault trims.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    PutFile(MachineIdFile(), "0123456789abcdef0123456789abcdef\n");
  }

  QString ConfigFolder() const { return dir_.filePath("config"); }
  // Not created here: the first seal has to make it, parent folder included. The last part is
  // "wareloom" so that pointing XDG_DATA_HOME at "data" leads to this same folder.
  QString KeyFolder() const { return dir_.filePath("data/wareloom"); }
  QString KeyFile() const { return KeyFolder() + "/vault.key"; }
  QString MachineIdFile() const { return dir_.filePath("machine-id"); }
  // A vault holds just its two paths, so a new one for each call has to find everything in the
  // files again.
  PasswordVault Vault() const { return PasswordVault(KeyFile(), MachineIdFile()); }

  QString StoredValue() const {
    return SettingsStore(ConfigFolder()).ReadString(keys::kSiteSetup, keys::kRemotePassword, "");
  }
  void PutStoredValue(const QString& value) {
    SettingsStore(ConfigFolder()).WriteString(keys::kSiteSetup, keys::kRemotePassword, value);
  }

  static void PutFile(const QString& path, const QByteArray& bytes) {
    // The file is flushed and closed when it goes out of scope, so the bytes are in place once the
    // helper returns.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  static QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
};

// The message of the EPasswordVaultError that `f` throws, or "" when none.
QString VaultFailureOf(const std::function<void()>& f) {
  // Only the vault's own exception is turned into text. Another type passes through and fails the
  // test instead of looking like a refusal.
  try {
    f();
  } catch (const EPasswordVaultError& e) {
    return e.Message();
  }
  return QString();
}

TEST_F(PasswordVaultTest, SealedRoundTripKeepsTheClearTextOutOfEveryFile) {
  // Chosen for what could go wrong on the way to the file and back: characters with a meaning in
  // INI text, a line break, letters outside ASCII and a long text.
  const QString passwords[] = {
      "hunter2",          "with, comma; and = signs",
      "line\r\nbreak",    QString::fromUtf8("P\xc3\xa4sswort \xe2\x82\xac"),
      QString(255, u'x'),
  };
  for (const QString& password : passwords) {
    // The first round creates the key file; the later ones seal with the same key and replace the
    // stored value.
    SettingsStore store(ConfigFolder());
    Vault().WriteRemotePassword(store, password);
    EXPECT_TRUE(StoredValue().startsWith("sealed:")) << StoredValue().toStdString();
    EXPECT_EQ(Vault().ReadRemotePassword(SettingsStore(ConfigFolder())), password);
    for (const QString& file : {SettingsStore(ConfigFolder()).FileName(), KeyFile()}) {
      EXPECT_FALSE(FileBytes(file).contains(password.toUtf8())) << file.toStdString();
    }
  }
  EXPECT_EQ(QFileInfo(KeyFile()).permissions() & ~kOwnerAndUser, QFile::Permissions())
      << "the key file is for its owner only";
  EXPECT_EQ(QFileInfo(KeyFile()).permissions() & (QFile::ReadOwner | QFile::WriteOwner),
            QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(QFileInfo(KeyFolder()).permissions() & ~kOwnerAndUser, QFile::Permissions())
      << "the key folder is for its owner only";
  // Hidden entries are listed as well, so a leftover file with a leading dot would show.
  EXPECT_EQ(QDir(KeyFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"vault.key"})
      << "no temporary file is left beside the key";
}

// A fresh random nonce for every seal: two seals of one password differ, and
// each opens.
TEST_F(PasswordVaultTest, TwoSealsOfOnePasswordDiffer) {
  // This call makes the key and the next one reads it, so the key is the same for both and the
  // nonce makes the difference.
  const QString first = Vault().Seal("hunter2");
  const QString second = Vault().Seal("hunter2");
  EXPECT_NE(first, second);
  // 24 bytes are 8 groups of 3, each giving 4 characters: 32 without padding. The first 39
  // characters therefore cover exactly the prefix and the nonce.
  const qsizetype nonceChars = 7 + 32;  // "sealed:" and the base64 of the 24-byte nonce
  EXPECT_NE(first.left(nonceChars), second.left(nonceChars));
  EXPECT_EQ(Vault().Open(first), "hunter2");
  EXPECT_EQ(Vault().Open(second), "hunter2");
}

TEST_F(PasswordVaultTest, EmptyPasswordIsStoredEmptyWithoutAKey) {
  SettingsStore store(ConfigFolder());
  Vault().WriteRemotePassword(store, "");
  EXPECT_EQ(StoredValue(), "");
  EXPECT_EQ(Vault().ReadRemotePassword(store), "");
  // Neither writing nor reading an empty password gets as far as loading a key, so no file
  // appears.
  EXPECT_FALSE(QFileInfo::exists(KeyFile()));
  // A store without the value gives empty text and no exception.
  EXPECT_EQ(Vault().ReadRemotePassword(SettingsStore(dir_.filePath("no store"))), "");
}

TEST_F(PasswordVaultTest, ClearValueOfAnEarlierVersionIsReadThenSealedAtTheNextSave) {
  // Written past the vault, so the store holds the password without the prefix.
  PutStoredValue("old clear pw");
  SettingsStore store(ConfigFolder());
  const QString password = Vault().ReadRemotePassword(store);
  EXPECT_EQ(password, "old clear pw");

  Vault().WriteRemotePassword(store, password);
  // Searches the whole settings file, not just the value, so a clear copy left anywhere else in it
  // would be found.
  EXPECT_FALSE(FileBytes(store.FileName()).contains("old clear pw"));
  EXPECT_TRUE(StoredValue().startsWith("sealed:"));
  EXPECT_EQ(Vault().ReadRemotePassword(store), "old clear pw");
}

TEST_F(PasswordVaultTest, SealedValueThatCannotBeOpened) {
  {
    SettingsStore store(ConfigFolder());
    Vault().WriteRemotePassword(store, "hunter2");
  }
  const QString good = StoredValue();
  QString flipped = good;
  flipped[20] = flipped[20] == u'A' ? u'B' : u'A';

  const struct {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"a changed character", [&] { PutStoredValue(flipped); }},
      {"cut short", [&] { PutStoredValue(good.left(good.size() - 4)); }},
      {"nothing after the prefix", [&] { PutStoredValue("sealed:"); }},
      {"not base64", [&] { PutStoredValue("sealed:%%%% not base64 %%%%"); }},
      {"another computer", [&] { PutFile(MachineIdFile(), "fedcba9876543210fedcba9876543210\n"); }},
      {"another key",
       [&] {
         QFile::remove(KeyFile());
         // The new key is made by a save into a second store. The sealed value under test stays as
         // it was and only the key beneath it changes.
         SettingsStore other(dir_.filePath("other"));
         Vault().WriteRemotePassword(other, "x");  // makes a new key
       }},
      {"the key file missing", [&] { QFile::remove(KeyFile()); }},
      {"the key file damaged", [&] { PutFile(KeyFile(), "short"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous round: the key folder goes, and the machine id and the stored value are
    // reset. The save that follows creates a new key and seals with it.
    QDir(dir_.filePath("data")).removeRecursively();
    PutFile(MachineIdFile(), "0123456789abcdef0123456789abcdef\n");
    PutStoredValue("");
    {
      SettingsStore store(ConfigFolder());
      Vault().WriteRemotePassword(store, "hunter2");
    }
    const QString stored = StoredValue();
    c.spoil();
    // Read after the spoiling, as some cases change the value and others only the key or the
    // machine id. The message may show neither form.
    const QString spoiled = StoredValue();

    const SettingsStore store(ConfigFolder());
    const QString message = VaultFailureOf([&] { Vault().ReadRemotePassword(store); });
    EXPECT_FALSE(message.isEmpty()) << "a value that cannot be opened is an error";
    EXPECT_TRUE(message.contains(KeyFile())) << message.toStdString();
    EXPECT_FALSE(message.contains("hunter2"));
    for (const QString& value : {stored, spoiled}) {
      // Looks for the six characters behind the 7-character prefix, which takes a value of at
      // least 13. A bare "sealed:" has to be left out, because its mid() is empty and every text
      // contains an empty one.
      EXPECT_FALSE(value.size() > 12 && message.contains(value.mid(7, 6)))
          << "the message must not show the stored value";
    }

    QString problem;
    // With `problem` given, the same failure gives empty text and no exception, and the message is
    // the one that was thrown.
    EXPECT_EQ(Vault().ReadRemotePassword(store, &problem), "");
    EXPECT_EQ(problem, message);
  }
}

TEST_F(PasswordVaultTest, KeyThatOthersCanReachIsRefused) {
  {
    SettingsStore store(ConfigFolder());
    Vault().WriteRemotePassword(store, "hunter2");
  }
  const QString stored = StoredValue();
  // Each row loosens the rights of one path, the key file or its folder, and names the words that
  // the refusal must contain.
  const struct {
    const char* name;
    QString path;
    QFile::Permissions permissions;
    const char* says;
  } cases[] = {
      {"key readable by others", KeyFile(),
       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
       "can be read or changed by other users"},
      {"key writable by its group", KeyFile(),
       QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup,
       "can be read or changed by other users"},
      {"folder writable by others", KeyFolder(),
       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
           QFile::WriteOther | QFile::ExeOther,
       "can be changed by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back at the end of the round, so that the next row meets only its own change.
    const QFile::Permissions saved = QFileInfo(c.path).permissions();
    ASSERT_TRUE(QFile::setPermissions(c.path, c.permissions));

    SettingsStore store(ConfigFolder());
    const QString onRead = VaultFailureOf([&] { Vault().ReadRemotePassword(store); });
    // Saving is refused too: the existing key is neither used nor replaced while others can reach
    // it.
    const QString onWrite = VaultFailureOf([&] { Vault().WriteRemotePassword(store, "newpass"); });
    EXPECT_TRUE(onRead.contains(c.says)) << onRead.toStdString();
    EXPECT_TRUE(onWrite.contains(c.says)) << onWrite.toStdString();
    EXPECT_EQ(StoredValue(), stored) << "a refused save changes nothing";
    EXPECT_FALSE(FileBytes(store.FileName()).contains("newpass"));

    ASSERT_TRUE(QFile::setPermissions(c.path, saved));
  }
  // With the rights restored the first password opens again, so the refusals changed neither the
  // key nor the value.
  EXPECT_EQ(Vault().ReadRemotePassword(SettingsStore(ConfigFolder())), "hunter2");
}

// What a refused key folder leaves: nothing made in it, or in the folder a
// link leads to, and the stored password as it was.
class KeyFolderRefusal : public PasswordVaultTest {
 protected:
  static QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // `watched` is the folder in which nothing may appear. For a linked key folder that is the
  // link's target, where a file made through the link would end up.
  void ExpectRefused(const QString& says, const QString& watched) {
    SettingsStore store(ConfigFolder());
    const QString stored = StoredValue();
    const QStringList before = Entries(watched);
    const QString onWrite = VaultFailureOf([&] { Vault().WriteRemotePassword(store, "newpass"); });
    EXPECT_TRUE(onWrite.contains(says)) << onWrite.toStdString();
    // Seal is called without a store, so this refusal comes from loading the key and not from
    // saving.
    const QString onRead = VaultFailureOf([&] { Vault().Seal("x"); });
    EXPECT_TRUE(onRead.contains(says)) << onRead.toStdString();
    EXPECT_EQ(Entries(watched), before) << "nothing is written there";
    EXPECT_EQ(StoredValue(), stored);
    EXPECT_FALSE(FileBytes(store.FileName()).contains("newpass"));
  }
};

TEST_F(KeyFolderRefusal, AFolderOwnedBySomeoneElse) {
  // Only root may give a folder away, so the test is skipped for other users.
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  ASSERT_TRUE(QDir().mkpath(KeyFolder()));
  // Rights for the owner alone, set before the change of owner, leave ownership as the one reason
  // to refuse.
  ASSERT_TRUE(
      QFile::setPermissions(KeyFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_EQ(chown(QFile::encodeName(KeyFolder()).constData(), 65534, 65534), 0);
  ExpectRefused("belongs to another user", KeyFolder());
}

TEST_F(KeyFolderRefusal, AKeyFolderThatIsALinkToAWorldWritableFolder) {
  const QString open = dir_.filePath("open to all");
  ASSERT_TRUE(QDir().mkpath(open));
  // chmod is called directly because QFile::Permissions has no flag for the sticky bit, the
  // leading 1 of this mode.
  ASSERT_EQ(chmod(QFile::encodeName(open).constData(), 01777), 0);
  // Only the parent is made, which leaves the name of the key folder free for the link.
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("data")));
  ASSERT_TRUE(QFile::link(open, KeyFolder()));
  ExpectRefused("is a symbolic link", open);
}

TEST_F(KeyFolderRefusal, AKeyFileThatIsALink) {
  {
    SettingsStore store(ConfigFolder());
    Vault().WriteRemotePassword(store, "hunter2");
  }
  // The same key bytes, reached through a link: still refused.
  const QString elsewhere = dir_.filePath("elsewhere.key");
  // The key stays valid and would open the stored value if the link were followed, so the refusal
  // is due to the link alone.
  ASSERT_TRUE(QFile::rename(KeyFile(), elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, KeyFile()));
  const QString message =
      VaultFailureOf([&] { Vault().ReadRemotePassword(SettingsStore(ConfigFolder())); });
  EXPECT_TRUE(message.contains("is not a plain file")) << message.toStdString();
  // The save must not replace the link with a new key file either: the folder's entries and the
  // stored value have to stay the same.
  ExpectRefused("is not a plain file", KeyFolder());
}

TEST_F(PasswordVaultTest, TheUsersKeyIsInTheDataFolder) {
  const QByteArray home = QFile::encodeName(dir_.filePath("home"));
  ScopedEnv homeEnv("HOME", home.constData());
  {
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")).constData());
    EXPECT_EQ(PasswordVault().KeyFile(), KeyFile());
  }
  // A relative value is ignored, as the XDG rules say.
  ScopedEnv data("XDG_DATA_HOME", "data");
  // The fallback is built from HOME, which still points into the temporary folder.
  EXPECT_EQ(PasswordVault().KeyFile(), dir_.filePath("home/.local/share/wareloom/vault.key"));
}

TEST_F(PasswordVaultTest, NoKeyFileIsMadeWithoutAFolderForIt) {
  // No home folder anywhere: the key is never made in the working folder.
  SettingsStore store(ConfigFolder());
  // An empty path is what the default constructor passes on when no data folder is found.
  const PasswordVault homeless(QString(), MachineIdFile());
  const QString message = VaultFailureOf([&] { homeless.WriteRemotePassword(store, "hunter2"); });
  EXPECT_TRUE(message.contains("there is no home folder")) << message.toStdString();
  // The save failed while sealing, so the store never received a value.
  EXPECT_EQ(StoredValue(), "");
}

}  // namespace
}  // namespace wareloom
