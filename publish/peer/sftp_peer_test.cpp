// The SFTP client against OpenSSH's sshd, started here on 127.0.0.1 with a
// configuration and host key of its own, serving a login account made for
// the test: the host-key rules, the three logins, safe replace, cancel and
// a server that stops answering.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <optional>

#include "publish/ftp_client.h"
#include "publish/ftp_settings.h"
#include "publish/known_hosts_file.h"
#include "publish/peer/test_servers.h"
#include "publish/sftp_client.h"
#include "publish/upload_catalog.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

// Uploads a page through SftpClient to a real sshd and judges the result from three sides: the
// client's error text, the server's log, and the page as it lies on disk in the account's home. A
// test first makes the server's key known or leaves it unknown, then goes through Connect, Put and
// Quit, mostly by way of the fixture's Upload. Settings carry the current server's port, so a test
// that replaces the server must take them, and write the known-hosts line, again. Failures are
// compared as QString, which this PrintTo makes readable in googletest's output; it is global
// because QString is.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace wareloom {
namespace {

using namespace testing_servers;

const QByteArray kOldPage = "<HTML>\r\n<BODY>old page</BODY>\r\n</HTML>\r\n";

// A page of `size` bytes whose every part is its own, so that any mix of
// two pages or a cut one shows.
QByteArray Page(qsizetype size, char mark) {
  // Each line is its number, the mark and a line end, so the loop may overshoot and the cut brings
  // the page to the exact size. Page(10, 'n') grows to 4, 8 and 12 bytes and is cut to
  // "0n\r\n1n\r\n2n".
  QByteArray page;
  page.reserve(size);
  for (qsizetype i = 0; page.size() < size; ++i) page += QByteArray::number(i) + mark + "\r\n";
  page.truncate(size);
  return page;
}

// googletest builds a new fixture for each test, so tests share no account, server or folder. When
// SetUp skips or one of its ASSERTs fails, the test body does not run, so the bodies use account_
// and server_ without a null check.
class SftpPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    QString missing = MissingForServers(
        {"/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/sbin/useradd", "/usr/bin/ssh-agent"});
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    account_ = std::make_unique<TestAccount>();
    ASSERT_TRUE(account_->Ready()) << "the test account could not be made";
    server_ = std::make_unique<SshServer>(*account_);
    ASSERT_TRUE(server_->Started()) << server_->Log().toStdString();
    ASSERT_TRUE(work_.isValid());
    page_ = work_.filePath("catalog.htm");
    // Only the paths are set here. Neither known-hosts file exists yet, so the server starts out
    // unknown to the client.
    ownKnownHosts_ = work_.filePath("data/wareloom/known_hosts");
    userKnownHosts_ = work_.filePath("ssh/known_hosts");
    // SetUp runs as root, so the folder must be handed to the account, as MakeFolder does;
    // otherwise the login could not write in it.
    www_ = account_->MakeFolder("www");
    WriteFile(page_, kNewPage);
  }

  // Both known-hosts paths lie in work_, so keys recorded by the user who runs the tests play no
  // part. A test that needs other values changes the returned copy before it calls SetSettings.
  SftpClientSettings Settings() const {
    SftpClientSettings s;
    s.hostName = "127.0.0.1";
    s.port = server_->Port();
    s.userName = account_->Name().toStdString();
    s.passWord = account_->Password().toStdString();
    s.localFileName = page_.toStdString();
    s.hostFileName = HostFileNameFor("www");
    s.ownKnownHosts = ownKnownHosts_.toStdString();
    s.userKnownHosts = userKnownHosts_.toStdString();
    return s;
  }

  // The server's key as if trusted earlier.
  void KnowServer() {
    // WriteFile makes no folders, hence the mkpath. It truncates, so afterwards the file holds
    // this one line and an earlier server's entry is gone.
    QDir().mkpath(QFileInfo(ownKnownHosts_).path());
    WriteFile(ownKnownHosts_, server_->KnownHostsLine());
  }

  // Connect, Put and Quit; the first failure's text, empty on success.
  QString Upload(SftpClient& client) {
    // The text starts with the step that failed, so a test can tell a refused login from a failed
    // transfer, as in "put: Upload cancelled".
    if (!client.Connect()) return "connect: " + client.ErrorText();
    QString failure;
    // The error text is taken before Quit, so it is Put's own whatever Quit does. Quit runs after
    // a failed Put too, to end the session.
    if (!client.Put()) failure = "put: " + client.ErrorText();
    client.Quit();
    return failure;
  }

  // sshd runs at LogLevel DEBUG1, where a login request leaves this word in the log whatever its
  // method. The log covers the server's whole life, so once a login has been tried, only a fresh
  // server can show that none was.
  bool LoginAttempted() const { return server_->Log().contains("userauth-request"); }
  // Reads the served folder on disk, not through the client. A missing page gives empty bytes,
  // which equal neither kOldPage nor kNewPage.
  QByteArray Online() const { return ReadFile(www_ + "/catalog.htm"); }
  bool TemporaryLeft() const { return QFile::exists(www_ + "/.catalog.htm.part"); }

  // 307217 bytes, an odd number, so a transfer in blocks of 1024 bytes or a multiple of it ends
  // with a partial block.
  const QByteArray kNewPage = Page(300 * 1024 + 17, 'n');
  // Declared before server_ and so destroyed after it: sshd is stopped before the account's
  // destructor runs userdel, which refuses an account that still has running processes.
  std::unique_ptr<TestAccount> account_;
  std::unique_ptr<SshServer> server_;
  QTemporaryDir work_;
  QString page_, ownKnownHosts_, userKnownHosts_, www_;
};

TEST_F(SftpPeerTest, UnknownHostKeyIsRefusedUntilTrustedThenRecordedAndKnown) {
  const QString fingerprint = server_->HostFingerprint();
  ASSERT_TRUE(fingerprint.startsWith("SHA256:"));
  struct Case {
    const char* what;
    std::string trusted;
    std::optional<bool> answer;  // the window's answer; none: no window
    bool uploads;
    const char* message;  // part of the refusal
  };
  // The accepting case must stay last. All four share one server and its log, and the refused ones
  // check that no login request has been logged so far.
  const Case cases[] = {
      {"no window, nothing trusted", "", std::nullopt, false, "--trust-host-key SHA256:"},
      {"another fingerprint given", "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       std::nullopt, false, "not the SHA256:AAAA"},
      {"the window says no", "", false, false, "was not trusted"},
      {"the window says yes", "", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets a key recorded by an earlier turn, so that each case meets an unknown server.
    QFile::remove(ownKnownHosts_);
    SftpClient client;
    SftpClientSettings s = Settings();
    s.trustedHostKey = c.trusted;
    client.SetSettings(s);
    std::optional<HostKeyFacts> asked;
    if (c.answer)
      client.SetHostKeyQuestion([&](const HostKeyFacts& f) {
        asked = f;
        return *c.answer;
      });
    QString failure = Upload(client);
    if (c.answer) {
      // Proves that the question was put at all; without it, a client that refused without asking
      // would pass the "no" case.
      ASSERT_TRUE(asked.has_value());
      EXPECT_EQ(asked->fingerprint, fingerprint.toStdString());
      EXPECT_EQ(asked->keyType, "ssh-ed25519");
      EXPECT_EQ(asked->host, "127.0.0.1:" + std::to_string(server_->Port()));
    }
    if (c.uploads) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(Online(), kNewPage);
      EXPECT_TRUE(
          ReadFile(ownKnownHosts_)
              .contains("[127.0.0.1]:" + QByteArray::number(server_->Port()) + " ssh-ed25519 "));
    } else {
      EXPECT_TRUE(failure.contains(c.message)) << failure.toStdString();
      EXPECT_TRUE(failure.contains(fingerprint)) << "the server's fingerprint is shown";
      EXPECT_FALSE(LoginAttempted()) << "no password or key was offered";
      EXPECT_FALSE(QFile::exists(ownKnownHosts_));
    }
  }
  // The fingerprint given on the command line records the key too, and the
  // next upload needs nothing.
  QFile::remove(ownKnownHosts_);
  SftpClient client;
  SftpClientSettings s = Settings();
  // The prefix is given in lower case, so the client must accept it in either case. mid(7) drops
  // the seven characters of "SHA256:" and keeps the rest, where case matters.
  s.trustedHostKey = "sha256:" + fingerprint.mid(7).toStdString();
  client.SetSettings(s);
  EXPECT_EQ(Upload(client), "");
  // With the trusted fingerprint gone, the second upload can pass only through the key that the
  // first one recorded.
  s.trustedHostKey.clear();
  client.SetSettings(s);
  EXPECT_EQ(Upload(client), "") << "known now";
}

TEST_F(SftpPeerTest, KeyInTheUsersHashedKnownHostsPassesAndAChangedKeyIsRefusedWithNothingSent) {
  // OpenSSH's own form: hashed names, the port in brackets.
  QDir().mkpath(QFileInfo(userKnownHosts_).path());
  WriteFile(userKnownHosts_, server_->KnownHostsLine());
  // ssh-keygen -H rewrites the file in place with hashed host names, so the client cannot find the
  // entry by plain text search.
  ASSERT_EQ(RunProgram("/usr/bin/ssh-keygen", {"-q", "-H", "-f", userKnownHosts_}), 0);
  ASSERT_FALSE(ReadFile(userKnownHosts_).contains("127.0.0.1")) << "hashed";
  {
    SftpClient client;
    client.SetSettings(Settings());
    EXPECT_EQ(Upload(client), "");
    EXPECT_EQ(Online(), kNewPage);
  }
  // The user's file now holds another key for this address and port: the
  // server's key has changed since.
  QTemporaryDir held;
  ASSERT_TRUE(MakeKey(held.filePath("was")));
  // A public key file reads "type key comment"; the first two parts are what a known-hosts line
  // needs after the host.
  QList<QByteArray> was = ReadFile(held.filePath("was.pub")).split(' ');
  account_->PutFile("www/catalog.htm", kOldPage);
  server_ = std::make_unique<SshServer>(*account_);  // a fresh log
  ASSERT_TRUE(server_->Started());
  // The new server has its own port and host key. The line names that port but carries the other
  // key, so the client finds the address and sees a different key.
  WriteFile(userKnownHosts_, "[127.0.0.1]:" + QByteArray::number(server_->Port()) + " " + was[0] +
                                 " " + was[1] + "\n");
  ASSERT_EQ(RunProgram("/usr/bin/ssh-keygen", {"-q", "-H", "-f", userKnownHosts_}), 0);
  SftpClient client;
  client.SetSettings(Settings());
  QString failure = Upload(client);
  EXPECT_TRUE(failure.startsWith("connect: WARNING: the host key of 127.0.0.1:"))
      << failure.toStdString();
  EXPECT_TRUE(failure.contains(Fingerprint(held.filePath("was.pub")))) << "the old fingerprint";
  EXPECT_TRUE(failure.contains(server_->HostFingerprint())) << "the new fingerprint";
  EXPECT_FALSE(LoginAttempted()) << server_->Log().toStdString();
  EXPECT_EQ(Online(), kOldPage);
  // Nothing in this test removes the file, so this covers both uploads: a key found in the user's
  // file is not copied to the client's own, and the changed key is not stored.
  EXPECT_FALSE(QFile::exists(ownKnownHosts_)) << "nothing recorded";
}

TEST_F(SftpPeerTest, LogsInWithThePasswordTheAgentOrTheKeyFileAndRefusesWhatIsUnsafe) {
  KnowServer();
  QTemporaryDir keys;
  const QString plain = keys.filePath("plain");
  const QString locked = keys.filePath("locked");
  const QString loose = keys.filePath("loose");
  ASSERT_TRUE(MakeKey(plain));
  ASSERT_TRUE(MakeKey(locked, "open says me"));
  ASSERT_TRUE(MakeKey(loose));
  QFile::setPermissions(loose,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  for (const QString& k : {plain, locked, loose}) server_->Authorize(k + ".pub");
  SshAgent agent;
  // The agent holds only the plain key, so the agent case logs in with that one.
  ASSERT_TRUE(agent.Add(plain));

  struct Case {
    const char* what;
    std::string password;
    QString keyFile;
    bool useAgent;
    std::optional<std::string> passphrase;  // the window's answer; none: no window
    const char* failure;                    // part of it; nullptr: uploads
    // Whether sshd logged a login request. A wrong passphrase and a key file open to others must
    // stop the client before it sends one.
    bool loginTried;
  };
  // The last case also gives the right password, so it shows that a refused key file ends the
  // attempt and the client does not fall back to the password.
  const Case cases[] = {
      {"password", account_->Password().toStdString(), "", false, std::nullopt, nullptr, true},
      {"wrong password", "not-the-pw", "", false, std::nullopt,
       "connect: Access denied: the server refused the password", true},
      {"key file", "", plain, false, std::nullopt, nullptr, true},
      {"agent", "", "", true, std::nullopt, nullptr, true},
      {"encrypted key, passphrase typed", "", locked, false, "open says me", nullptr, true},
      {"encrypted key, wrong passphrase", "", locked, false, "guess",
       "connect: The passphrase does not open the key file", false},
      {"encrypted key, no window, no agent", "", locked, false, std::nullopt,
       "is protected by a passphrase: add it to ssh-agent", true},
      {"key file open to others", account_->Password().toStdString(), loose, false, std::nullopt,
       "may be read by others, so it is not used", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    account_->PutFile("www/catalog.htm", kOldPage);
    server_->Stop();
    // A new server per case gives LoginAttempted an empty log. It also brings a new host key, a
    // new port and an empty authorized_keys, so Authorize and KnowServer must be repeated.
    server_ = std::make_unique<SshServer>(*account_, QString());
    ASSERT_TRUE(server_->Started());
    for (const QString& k : {plain, locked, loose}) server_->Authorize(k + ".pub");
    KnowServer();
    if (c.useAgent) {
      // The client runs in this process and so sees this environment. The other cases clear the
      // variable, or an agent already running on the machine could log in for them.
      qputenv("SSH_AUTH_SOCK", agent.Socket().toUtf8());
    } else {
      qunsetenv("SSH_AUTH_SOCK");
    }
    SftpClient client;
    SftpClientSettings s = Settings();
    s.passWord = c.password;
    s.keyFile = c.keyFile.toStdString();
    client.SetSettings(s);
    if (c.passphrase)
      client.SetPassphrasePrompt([&](const std::string& file) -> std::optional<std::string> {
        EXPECT_EQ(file, c.keyFile.toStdString());
        return c.passphrase;
      });
    QString failure = Upload(client);
    qunsetenv("SSH_AUTH_SOCK");
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(Online(), kNewPage);
    } else {
      EXPECT_TRUE(failure.contains(c.failure)) << failure.toStdString();
      EXPECT_FALSE(failure.contains(account_->Password())) << "no password in a message";
      EXPECT_EQ(Online(), kOldPage);
    }
    EXPECT_EQ(LoginAttempted(), c.loginTried);
  }
}

TEST_F(SftpPeerTest, MissingRemoteFolderFailsAndLeavesNothing) {
  KnowServer();
  SftpClient client;
  SftpClientSettings s = Settings();
  s.hostFileName = HostFileNameFor("no-such-folder/");
  client.SetSettings(s);
  QString failure = Upload(client);
  // The "put: " shows that the login worked and that the failure came with the first remote file,
  // the temporary one.
  EXPECT_EQ(failure, "put: Cannot create no-such-folder/.catalog.htm.part: No such file");
  EXPECT_FALSE(QFile::exists(account_->Home() + "/no-such-folder"));
}

// A reader that polls the page online during the upload sees the old page
// or the new one, whole, never a part; afterwards the page is the file's
// bytes exactly and the temporary file is gone.
TEST_F(SftpPeerTest, SafeReplaceShowsReadersOnlyTheOldOrTheNewPageWhole) {
  KnowServer();
  const QByteArray big = Page(8 * 1024 * 1024, 'b');
  WriteFile(page_, big);
  account_->PutFile("www/catalog.htm", kOldPage);
  SftpClient client;
  client.SetSettings(Settings());
  int oldSeen = 0;
  int mixed = 0;
  int64_t lastSent = 0;
  client.SetProgressHandler([&](int64_t sent, int64_t total) {
    EXPECT_EQ(total, big.size());
    EXPECT_GE(sent, lastSent);
    lastSent = sent;
    // The handler is called during the transfer, so each call is one look by an outside reader.
    QByteArray now = Online();
    if (now == kOldPage) {
      ++oldSeen;
    } else if (now != big) {
      // A missing page reads as empty and is counted here too, so a client that deleted the old
      // page before renaming the new one could be caught.
      ++mixed;
    }
  });
  EXPECT_EQ(Upload(client), "");
  EXPECT_EQ(lastSent, big.size());
  // Without this, a handler that was never called, or only after the replace, would leave mixed at
  // 0 and prove nothing.
  EXPECT_GT(oldSeen, 0) << "the reader looked during the transfer";
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(Online(), big);
  EXPECT_FALSE(TemporaryLeft());
}

TEST_F(SftpPeerTest, CancelPartWayRemovesTheTemporaryFileAndKeepsTheOldPage) {
  KnowServer();
  WriteFile(page_, Page(8 * 1024 * 1024, 'c'));
  account_->PutFile("www/catalog.htm", kOldPage);
  SftpClient client;
  client.SetSettings(Settings());
  bool partWay = false;
  client.SetProgressHandler([&](int64_t sent, int64_t total) {
    // Cancels strictly between the first and the last byte. partWay stays false until the
    // temporary file is seen, so the later check proves that there was something to remove.
    if (sent > 0 && sent < total && !partWay) {
      partWay = TemporaryLeft();
      client.Cancel();
    }
  });
  EXPECT_EQ(Upload(client), "put: Upload cancelled");
  EXPECT_TRUE(partWay) << "cancelled while the temporary file was being written";
  EXPECT_EQ(Online(), kOldPage);
  EXPECT_FALSE(TemporaryLeft());
}

TEST_F(SftpPeerTest, ServerThatStopsAnsweringTimesOutAfterFifteenSecondsWithoutProgress) {
  KnowServer();
  WriteFile(page_, Page(32 * 1024 * 1024, 's'));
  account_->PutFile("www/catalog.htm", kOldPage);
  SftpClient client;
  client.SetSettings(Settings());
  int readings = 0;
  bool stopped = false;
  client.SetProgressHandler([&](int64_t sent, int64_t) {
    if (stopped || sent == 0) return;
    stopped = true;
    // SIGSTOP freezes the processes below sshd but leaves their sockets open, so the client sees
    // silence and not a closed connection.
    server_->StopSessions();
    // From here a clock that moves on one second at every reading: fifteen
    // turns of the wait without progress, however fast the machine.
    const SftpClient::TimePoint start{};
    // The first reading gives start, the second start plus 1 s, the sixteenth start plus 15 s.
    // start is captured by value because this handler returns before the clock is read; readings
    // lives in the test body.
    client.SetClockForTesting(
        [&readings, start] { return start + std::chrono::seconds(readings++); });
  });
  // Calls the steps directly and not through Upload, because Connected must be checked after the
  // failed Put and before Quit.
  ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
  EXPECT_FALSE(client.Put());
  EXPECT_EQ(client.ErrorText(), "426 Timeout");
  EXPECT_GE(readings, 15);
  EXPECT_FALSE(client.Connected()) << "the stalled connection is cut";
  EXPECT_FALSE(client.Quit());
  // The frozen sessions run on before the page is read, so the check is not made against a server
  // that is still held still.
  server_->ContinueSessions();
  EXPECT_EQ(Online(), kOldPage) << "the page online is untouched";
}

// The upload command with SFTP chosen in the settings: the same messages as
// FTP, the host key trusted from the options and recorded in the data
// folder, the password from the vault.
TEST_F(SftpPeerTest, UploadCommandTakesSftpFromTheSettings) {
  QTemporaryDir config;
  SettingsStore store(config.path());
  PasswordVault vault(config.filePath("vault.key"), config.filePath("no-machine-id"));
  store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
  store.WriteString(keys::kSiteSetup, keys::kUserName, account_->Name());
  store.WriteString(keys::kSiteSetup, keys::kRemoteDirectory, "www");
  store.WriteString(keys::kSiteSetup, keys::kProtocol, "sftp");
  store.WriteString(keys::kSiteSetup, keys::kPort, QString::number(server_->Port()));
  vault.WriteRemotePassword(store, account_->Password());
  QByteArray home = qgetenv("HOME");
  // HOME points into the temporary folder while the command runs; the former value is kept for
  // putting it back.
  qputenv("HOME", work_.path().toUtf8());
  QString previous = QDir::currentPath();
  // The command is given no file name and the page is written under a relative one, so the current
  // folder must be set before both.
  ASSERT_TRUE(QDir::setCurrent(work_.path()));
  WriteFile("catalog.htm", kOldPage + "new");

  FtpClient ftp;
  SftpClient sftp;
  std::vector<QString> said;
  UploadFeedback feedback;
  feedback.inform = [&](const QString& m) { said.push_back(m); };
  QString refused;
  try {
    // No options are given, so no fingerprint is trusted and the unknown host key must end this
    // run with EUploadError.
    UploadCatalog(UploadClients{ftp, sftp}, store, vault, feedback);
  } catch (const EUploadError& e) {
    refused = e.Message();
  }
  EXPECT_TRUE(refused.startsWith("Cannot log in to 127.0.0.1: The host key of 127.0.0.1:"))
      << refused.toStdString();
  UploadOptions options;
  options.trustHostKey = server_->HostFingerprint().toStdString();
  EXPECT_NO_THROW(UploadCatalog(UploadClients{ftp, sftp}, store, vault, feedback, options));
  QDir::setCurrent(previous);
  qputenv("HOME", home);
  // said collects from both runs, so the single message also shows that the refused run reported
  // no upload.
  EXPECT_EQ(said, std::vector<QString>{" catalog.htm has been uploaded "});
  EXPECT_EQ(Online(), kOldPage + "new");
  EXPECT_TRUE(QFile::exists(OwnKnownHostsFile()));
}

}  // namespace
}  // namespace wareloom
