// The FTP client against a real server (Debian's pyftpdlib, started here on
// 127.0.0.1 with a temporary root) and against small fake servers for what a
// real server does not do on request (a login after USER alone, a server that
// stops answering, a data connection from a foreign address).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "publish/ftp_client.h"
#include "publish/ftp_settings.h"
#include "publish/upload_catalog.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace wareloom {
namespace {

using Strings = std::vector<std::string>;

// PyFtpServer is started with this login and SettingsFor hands the same one to the client. The
// password has nine characters while its mask in messages has eight asterisks, so a masked message
// does not give its length away.
const char kUser[] = "shop";
const char kPassword[] = "s3cret-Pw";
// A page with CR LF line ends, as Build Local writes it, and a byte that
// only Windows-1252 gives meaning to.
const QByteArray kPage = "<HTML>\r\n<BODY>Caf\xe9 &amp; more</BODY>\r\n</HTML>\r\n";

// An unreadable file comes back as a marker text rather than as empty bytes, so a comparison with
// expected contents fails visibly and an absent file is not mistaken for an empty one.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE leaves only this function: when the file cannot be opened the failure is recorded,
// but the caller runs on. An existing file is cut to nothing first, so no old bytes remain behind
// shorter new ones.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// What pyftpdlib keeps of an ASCII-type upload: the line ends of its own
// system.
QByteArray AsStoredInAscii(QByteArray bytes) { return bytes.replace("\r\n", "\n"); }

// The commands' names, in the order the server received them.
Strings Names(const Strings& lines) {
  Strings names;
  // "USER shop" becomes "USER". A line without a space, such as "QUIT", makes find answer npos,
  // and substr then keeps the whole line.
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

// pyftpdlib as a separate program. Every command it receives goes to a log.
class PyFtpServer {
 public:
  struct Options {
    QString tlsPem;  // certificate and key; empty: no TLS
    bool requireTlsReuse = false;
    bool noEpsv = false;
    QString injectAfterAuth;  // a line sent with the 234 answer, before TLS
  };

  // A separate constructor instead of a default argument: Options has member initializers, which
  // cannot be used in a default argument while the enclosing class is still incomplete.
  PyFtpServer() : PyFtpServer(Options()) {}
  // Builds the folders, starts the server and reads the port it prints. A constructor cannot
  // answer a failure, so each failure leaves port_ at 0 and the tests assert Port() > 0 before
  // they go on.
  explicit PyFtpServer(const Options& options) {
    root_ = dir_.filePath("root");
    QDir().mkpath(root_);
    QDir().mkpath(root_ + "/onlinecatalog");
    QDir().mkpath(root_ + "/www");
    QStringList args = {QStringLiteral(WARELOOM_FTP_TEST_SERVER),
                        root_,
                        LogFile(),
                        kUser,
                        kPassword,
                        "--seconds",
                        "90"};
    if (!options.tlsPem.isEmpty()) args << "--tls" << options.tlsPem;
    if (options.requireTlsReuse) args << "--require-tls-reuse";
    if (options.noEpsv) args << "--no-epsv";
    if (!options.injectAfterAuth.isEmpty())
      args << "--inject-after-auth" << options.injectAfterAuth;
    // Errors go to a file of their own, so that standard output carries just the port line and
    // ErrorLog can show the reason when the start fails.
    process_.setStandardErrorFile(dir_.filePath("server.err"));
    process_.start("/usr/bin/python3", args);
    if (!process_.waitForStarted(10000)) return;
    QByteArray line;
    QElapsedTimer t;
    t.start();
    // The port may arrive in pieces, so reading goes on until a line end is seen. The loop also
    // ends when a wait fails, as when the process exits early, or when 15 seconds have passed
    // between two waits.
    while (!line.contains('\n') && t.elapsed() < 15000 && process_.waitForReadyRead(15000))
      line += process_.readAllStandardOutput();
    // toInt answers 0 for empty or non-numeric text, which is the same sign of failure as a
    // process that did not start.
    port_ = line.trimmed().toInt();
  }
  // The process is ended before the members go, since dir_ then deletes the root and the logs with
  // it. Whatever a test wants from them must be read while this object lives.
  ~PyFtpServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  int Port() const { return port_; }
  const QString& Root() const { return root_; }
  QString LogFile() const { return dir_.filePath("commands.log"); }
  QString TlsLog() const { return QString::fromUtf8(ReadAll(LogFile() + ".tls")); }
  QString ErrorLog() const { return QString::fromUtf8(ReadAll(dir_.filePath("server.err"))); }
  // Reads the log afresh at each call and holds everything since the server started, so a test
  // that runs several sessions against one server sees them one after another in the same list.
  Strings Commands() const {
    Strings lines;
    for (const QByteArray& line : ReadAll(LogFile()).split('\n'))
      if (!line.isEmpty()) lines.push_back(line.toStdString());
    return lines;
  }

 private:
  // Declared first and so destroyed last, after process_, because the server's root, its command
  // log and its error file all lie in here.
  QTemporaryDir dir_;
  QString root_;
  QProcess process_;
  int port_ = 0;
};

// Passive mode, TLS and safe replace stay at the defaults of FtpClientSettings; a test that wants
// them sets them on the result. The remote file name is derived from `dir`: both "www" and
// "onlinecatalog/" lead to one slash before catalog.htm, and "" leads to the bare name.
FtpClientSettings SettingsFor(int port, const std::string& dir, const QString& page) {
  FtpClientSettings s;
  s.port = std::to_string(port);
  s.hostName = "127.0.0.1";
  s.userName = kUser;
  s.passWord = kPassword;
  s.hostDirName = dir;
  s.hostFileName = HostFileNameFor(dir);
  s.localFileName = page.toStdString();
  return s;
}

// Gives each test a new temporary folder with catalog.htm in it, so a test may overwrite or delete
// the page without touching the next one.
class FtpPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    page_ = work_.filePath("catalog.htm");
    WriteAll(page_, kPage);
  }

  // A certificate for `name` (a DNS name, or an IP address), self-signed,
  // with its key in the same PEM file; the certificate alone in `certOnly`.
  QString MakeCertificate(const QString& name, QString* certOnly) {
    QString key = work_.filePath(name + ".key");
    QString cert = work_.filePath(name + ".crt");
    bool ip = !name.isEmpty() && name[0].isDigit();
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
                   "-addext", QString("subjectAltName=%1:%2").arg(ip ? "IP" : "DNS", name)});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method answers a
    // QString. After a failure the method runs on and the PEM file holds the marker text of
    // ReadAll.
    EXPECT_TRUE(openssl.waitForFinished(30000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QString both = work_.filePath(name + ".pem");
    // The joined file is what the server needs to prove its identity; the client is given the
    // certificate alone, through `certOnly`, to trust.
    WriteAll(both, ReadAll(cert) + ReadAll(key));
    *certOnly = cert;
    return both;
  }

  QTemporaryDir work_;
  QString page_;
};

TEST_F(FtpPeerTest, UploadSendsExactlyUserPassPortStorQuitForEachRemoteDirectoryForm) {
  struct Case {
    std::string dir;
    std::string stor;  // the STOR argument, relative to the server's root
  };
  const Case cases[] = {
      {"onlinecatalog/", "onlinecatalog/catalog.htm"},
      {"www", "www/catalog.htm"},
      {"", "catalog.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("remote directory '" + c.dir + "'");
    // A new server for each row keeps the log to one session, so the positions checked below start
    // at 0.
    PyFtpServer server;
    ASSERT_GT(server.Port(), 0) << server.ErrorLog().toStdString();
    FtpClient client;
    ASSERT_TRUE(client.SetSettings(SettingsFor(server.Port(), c.dir, page_)));
    ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
    ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
    EXPECT_TRUE(client.Quit()) << client.ErrorText().toStdString();
    // No TYPE command is sent, so the transfer runs in FTP's default ASCII type and the server
    // turns the page's three CR LF pairs into LF.
    EXPECT_EQ(ReadAll(server.Root() + "/" + QString::fromStdString(c.stor)),
              AsStoredInAscii(kPage));
    Strings commands = server.Commands();
    EXPECT_EQ(Names(commands), (Strings{"USER", "PASS", "PORT", "STOR", "QUIT"}));
    // The check of the names above does not stop the test when it fails, so the size is asserted
    // before the list is indexed.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], std::string("USER ") + kUser);
    EXPECT_EQ(commands[3], "STOR " + c.stor) << "no CWD: the directory rides on STOR";
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The last two numbers are left out because the data port differs from run to run.
    EXPECT_EQ(commands[2].rfind("PORT 127,0,0,1,", 0), 0u) << commands[2];
    EXPECT_FALSE(client.Connected());
  }
}

// Safe replace: the page goes up in binary beside the old one, its size is
// checked and it is renamed over the old one; the stored file is the page's
// bytes exactly. Cancelled part way, the temporary file is deleted and the
// old page stays.
TEST_F(FtpPeerTest, SafeReplaceUploadsBesideThePageChecksItsSizeAndRenamesIt) {
  PyFtpServer server;
  ASSERT_GT(server.Port(), 0) << server.ErrorLog().toStdString();
  const QString online = server.Root() + "/www/catalog.htm";
  // A page is already online, so the test shows that the rename replaces an existing file and not
  // merely that it creates one.
  WriteAll(online, "old page");
  FtpClient client;
  FtpClientSettings s = SettingsFor(server.Port(), "www", page_);
  s.safeReplace = true;
  client.SetSettings(s);
  ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
  ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
  EXPECT_TRUE(client.Quit());
  EXPECT_EQ(ReadAll(online), kPage) << "binary: the bytes unchanged";
  EXPECT_FALSE(QFile::exists(server.Root() + "/www/.catalog.htm.part"));
  Strings commands = server.Commands();
  // The order carries the guarantee: SIZE comes after STOR and before RNFR, so the old page is
  // touched only once the size of the new one has been asked for.
  EXPECT_EQ(Names(commands),
            (Strings{"USER", "PASS", "TYPE", "PORT", "STOR", "SIZE", "RNFR", "RNTO", "QUIT"}));
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(commands[2], "TYPE I");
  EXPECT_EQ(commands[4], "STOR www/.catalog.htm.part");
  EXPECT_EQ(commands[5], "SIZE www/.catalog.htm.part");
  EXPECT_EQ(commands[6], "RNFR www/.catalog.htm.part");
  EXPECT_EQ(commands[7], "RNTO www/catalog.htm");

  // Cancel part way through a large page.
  WriteAll(page_, QByteArray(16 * 1024 * 1024, 'x'));
  // The first upload has replaced the online page, so the old text is put back to make it visible
  // whether the cancelled upload changes it.
  WriteAll(online, "old page");
  bool cancelled = false;
  // The condition picks a moment at which some bytes have gone out and some have not; 16 MiB
  // leaves plenty of such moments. The flag makes Cancel run once, although progress may be
  // reported again.
  client.SetProgressHandler([&](int64_t sent, int64_t total) {
    if (!cancelled && sent > 0 && sent < total) {
      cancelled = true;
      client.Cancel();
    }
  });
  ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
  EXPECT_FALSE(client.Put());
  EXPECT_EQ(client.ErrorText(), "Upload cancelled");
  // Cancelling ends the transfer but not the control connection, which is what lets the client
  // delete its temporary file and still say QUIT.
  EXPECT_TRUE(client.Quit());
  // Without this check the test could pass on an upload that failed for some reason before the
  // handler cancelled anything.
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(ReadAll(online), "old page");
  EXPECT_FALSE(QFile::exists(server.Root() + "/www/.catalog.htm.part"));
  commands = server.Commands();
  // The log ends with QUIT, so the entry before it is the last command of the cancelled upload.
  // Counting from the end avoids depending on the length of the first session.
  EXPECT_EQ(commands.end()[-2], "DELE www/.catalog.htm.part");
}

TEST_F(FtpPeerTest, WrongPasswordAndMissingPageFailWithTheReasonAndSendNothingMore) {
  PyFtpServer server;
  ASSERT_GT(server.Port(), 0);
  {
    FtpClient client;
    FtpClientSettings s = SettingsFor(server.Port(), "", page_);
    s.passWord = "wrong-password";
    client.SetSettings(s);
    EXPECT_FALSE(client.Connect());
    // The code and text of the server's refusal stay available after Connect has failed; the text
    // must not carry the password that was tried.
    EXPECT_EQ(client.LastReplyCode(), 530);
    EXPECT_TRUE(client.ErrorText().startsWith("530")) << client.ErrorText().toStdString();
    EXPECT_FALSE(client.ErrorText().contains("wrong-password"));
    // Put is refused by the client itself after the failed login. The log below shows no PORT or
    // STOR between PASS and QUIT.
    EXPECT_FALSE(client.Put());
    EXPECT_EQ(client.ErrorText(), "Not connected");
    EXPECT_TRUE(client.Quit()) << "the control connection is still open for QUIT";
  }
  EXPECT_EQ(Names(server.Commands()), (Strings{"USER", "PASS", "QUIT"}));
  {
    FtpClient client;
    client.SetSettings(SettingsFor(server.Port(), "", work_.filePath("absent.htm")));
    ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
    // The page is opened before the server is asked for anything: the log shows QUIT directly
    // after PASS, and no empty catalog.htm appears in the root.
    EXPECT_FALSE(client.Put());
    EXPECT_TRUE(client.ErrorText().startsWith("Cannot open ")) << client.ErrorText().toStdString();
    EXPECT_TRUE(client.Quit());
  }
  // The log still holds the first client's three commands, so the second session is the latter
  // half of this list.
  EXPECT_EQ(Names(server.Commands()), (Strings{"USER", "PASS", "QUIT", "USER", "PASS", "QUIT"}));
  EXPECT_FALSE(QFile::exists(server.Root() + "/catalog.htm"));
}

TEST_F(FtpPeerTest, PassiveModeAndTlsSendTheirCommandsAndStoreThePage) {
  QString certOnly;
  // The certificate names the address the client connects to, so the TLS rows pass both the trust
  // check and the name check.
  QString pem = MakeCertificate("127.0.0.1", &certOnly);
  struct Case {
    const char* what;
    bool passive;
    bool noEpsv;
    bool tls;
    Strings commands;
  };
  // Each row lists the exact commands expected. Where the server has EPSV switched off, the client
  // tries it first and then falls back to PASV. In the TLS rows AUTH comes before USER, so the
  // login is already encrypted, and PBSZ and PROT come before the data connection they apply to.
  const Case cases[] = {
      {"passive", true, false, false, {"USER", "PASS", "EPSV", "STOR", "QUIT"}},
      {"passive, no EPSV", true, true, false, {"USER", "PASS", "EPSV", "PASV", "STOR", "QUIT"}},
      {"TLS active",
       false,
       false,
       true,
       {"AUTH", "USER", "PASS", "PBSZ", "PROT", "PORT", "STOR", "QUIT"}},
      {"TLS passive",
       true,
       false,
       true,
       {"AUTH", "USER", "PASS", "PBSZ", "PROT", "EPSV", "STOR", "QUIT"}},
      {"TLS passive, no EPSV",
       true,
       true,
       true,
       {"AUTH", "USER", "PASS", "PBSZ", "PROT", "EPSV", "PASV", "STOR", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PyFtpServer::Options options;
    options.noEpsv = c.noEpsv;
    if (c.tls) options.tlsPem = pem;
    // The data connection resumes the control connection's session; the
    // server closes one that does not.
    options.requireTlsReuse = c.tls;
    PyFtpServer server(options);
    ASSERT_GT(server.Port(), 0) << server.ErrorLog().toStdString();
    FtpClient client;
    FtpClientSettings s = SettingsFor(server.Port(), "onlinecatalog/", page_);
    s.passiveMode = c.passive;
    s.useTls = c.tls;
    s.trustedCertificate = certOnly.toStdString();
    client.SetSettings(s);
    ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
    ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
    EXPECT_TRUE(client.Quit()) << client.ErrorText().toStdString();
    EXPECT_EQ(ReadAll(server.Root() + "/onlinecatalog/catalog.htm"), AsStoredInAscii(kPage));
    Strings commands = server.Commands();
    EXPECT_EQ(Names(commands), c.commands);
    if (c.tls) {
      // One line means one data connection, and "reused" that it resumed the TLS session of the
      // control connection.
      EXPECT_EQ(server.TlsLog(), "data reused\n");
      EXPECT_EQ(commands[0], "AUTH TLS");
      // With AUTH, USER and PASS at positions 0 to 2, PBSZ is at 3 and PROT at 4 in each TLS row.
      // PROT P asks for an encrypted data connection; without it the page itself would travel in
      // the clear.
      EXPECT_EQ(commands[3], "PBSZ 0");
      EXPECT_EQ(commands[4], "PROT P");
    }
  }
}

TEST_F(FtpPeerTest, ServerCertificateIsVerifiedAgainstTheHostNameUnlessTrusted) {
  QString otherCert;
  QString otherPem = MakeCertificate("other.example", &otherCert);
  QString matchingCert;
  // The PEM file with the key is not needed, as no server here uses this certificate. It serves as
  // one that is trusted but is not the one presented.
  MakeCertificate("127.0.0.1", &matchingCert);
  PyFtpServer::Options options;
  options.tlsPem = otherPem;

  struct Case {
    const char* what;
    QString trusted;
    bool accepted;
    const char* reason;  // part of the refusal
  };
  // The server presents a certificate for other.example while the client connects to 127.0.0.1.
  // Nothing trusted: refused as self-signed. A different certificate trusted: refused over the
  // host name. The very certificate presented is trusted: accepted although its name does not
  // match.
  const Case cases[] = {
      {"system store only", "", false, "self-signed"},
      {"another certificate trusted", matchingCert, false, "host name"},
      {"the server's own certificate trusted", otherCert, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PyFtpServer server(options);
    ASSERT_GT(server.Port(), 0);
    FtpClient client;
    FtpClientSettings s = SettingsFor(server.Port(), "", page_);
    s.useTls = true;
    s.trustedCertificate = c.trusted.toStdString();
    client.SetSettings(s);
    if (!c.accepted) {
      EXPECT_FALSE(client.Connect());
      EXPECT_TRUE(client.ErrorText().startsWith("The server's certificate was refused: "))
          << client.ErrorText().toStdString();
      EXPECT_TRUE(client.ErrorText().contains(c.reason, Qt::CaseInsensitive))
          << client.ErrorText().toStdString();
      EXPECT_FALSE(client.Put());
      // Quit fails here, unlike after a refused password: the connection is given up with the
      // handshake, so not even QUIT reaches the log.
      EXPECT_FALSE(client.Quit());
      EXPECT_EQ(server.Commands(), Strings{"AUTH TLS"}) << "nothing after the refusal";
    } else {
      ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
      ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
      EXPECT_TRUE(client.Quit());
      EXPECT_EQ(ReadAll(server.Root() + "/catalog.htm"), AsStoredInAscii(kPage));
    }
  }
}

TEST_F(FtpPeerTest, ReplyInjectedBeforeTheTlsHandshakeEndsTheLoginBeforeUserIsSent) {
  QString certOnly;
  PyFtpServer::Options options;
  options.tlsPem = MakeCertificate("127.0.0.1", &certOnly);
  // "234 go ahead\r\n230 injected\r\n" in one plaintext segment: taken as
  // the answer to USER, it would skip PASS and put every later reply one off.
  options.injectAfterAuth = "230 injected";
  PyFtpServer server(options);
  ASSERT_GT(server.Port(), 0) << server.ErrorLog().toStdString();
  FtpClient client;
  FtpClientSettings s = SettingsFor(server.Port(), "", page_);
  s.useTls = true;
  // The server's certificate is trusted, so verification cannot be what ends this login; the
  // failure has to come from the extra reply line.
  s.trustedCertificate = certOnly.toStdString();
  client.SetSettings(s);
  EXPECT_FALSE(client.Connect());
  // The check on the text separates this refusal from a TLS or certificate failure, which would
  // also make Connect answer false.
  EXPECT_TRUE(client.ErrorText().startsWith("Reply before TLS"))
      << client.ErrorText().toStdString();
  EXPECT_FALSE(client.Connected()) << "the connection is dropped";
  EXPECT_FALSE(client.Put());
  EXPECT_EQ(server.Commands(), Strings{"AUTH TLS"}) << "no USER, no PASS";
}

TEST_F(FtpPeerTest, ServerWithoutTlsGetsNoLoginWhenTlsIsOn) {
  PyFtpServer server;  // no TLS handler: AUTH is not understood
  ASSERT_GT(server.Port(), 0);
  FtpClient client;
  FtpClientSettings s = SettingsFor(server.Port(), "", page_);
  s.useTls = true;
  client.SetSettings(s);
  EXPECT_FALSE(client.Connect());
  // The refusal of AUTH ends the login instead of letting it go on without TLS, and the server's
  // own reply is kept as the reason.
  EXPECT_TRUE(client.ErrorText().startsWith("500")) << client.ErrorText().toStdString();
  EXPECT_FALSE(client.Put());
  // No handshake was begun, so the control connection is still usable and QUIT goes out in plain
  // text, with nothing secret in it.
  EXPECT_TRUE(client.Quit());
  EXPECT_EQ(Names(server.Commands()), (Strings{"AUTH", "QUIT"}))
      << "the password never goes out in the clear";

  // The second part reuses the server and its log. An unreadable certificate file must be noticed
  // before anything is sent, so the count stays at 2, the AUTH and QUIT of the first part.
  s.trustedCertificate = work_.filePath("no-such.pem").toStdString();
  client.SetSettings(s);
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.ErrorText(),
            "Cannot read the trusted certificate " + work_.filePath("no-such.pem"));
  EXPECT_EQ(server.Commands().size(), 2u) << "nothing sent";
}

TEST_F(FtpPeerTest, UploadCommandReadsTheSiteSettingsAndTellsTheUser) {
  QTemporaryDir config;
  SettingsStore store(config.path());
  // Both paths lie in the temporary folder, as do the settings, which keeps the test apart from
  // the user's own configuration.
  PasswordVault vault(config.filePath("vault.key"), config.filePath("no-machine-id"));
  PyFtpServer server;
  ASSERT_GT(server.Port(), 0);
  store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
  store.WriteString(keys::kSiteSetup, keys::kUserName, kUser);
  store.WriteString(keys::kSiteSetup, keys::kRemoteDirectory, "onlinecatalog/");
  vault.WriteRemotePassword(store, kPassword);

  // UploadCatalog is given no path for the page and takes catalog.htm from the working directory.
  // That directory belongs to the whole process, so it is remembered here and put back at the end
  // for the tests that follow.
  QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work_.path()));
  FtpClient client;
  // The site settings written above hold no port, so the test server's port is set on the client
  // beforehand. It has to survive when UploadCatalog fills in the rest, or the upload would not
  // reach this server.
  FtpClientSettings fixed = client.Settings();
  fixed.port = std::to_string(server.Port());
  client.SetSettings(fixed);
  std::vector<QString> said;
  UploadFeedback feedback;
  // Both callbacks write into one list with a prefix, so the comparison below checks their order
  // as well as their texts.
  feedback.prompt = [&](const QString& m) { said.push_back("prompt:" + m); };
  feedback.inform = [&](const QString& m) {
    said.push_back("inform:" + m);
    // The message is shown between the store and the QUIT. After UploadCatalog has returned,
    // Connected() is false.
    EXPECT_TRUE(client.Connected()) << "still connected while shown";
  };
  UploadCatalog(client, store, vault, feedback);
  EXPECT_EQ(said, (std::vector<QString>{"prompt:Connect to the Net, then click OK",
                                        "inform: catalog.htm has been uploaded "}));
  EXPECT_EQ(ReadAll(server.Root() + "/onlinecatalog/catalog.htm"), AsStoredInAscii(kPage));
  EXPECT_FALSE(client.Connected());

  // A wrong password: the message holds the server's reply, not the password.
  vault.WriteRemotePassword(store, "Wrong-Secret-9");
  said.clear();
  QString message;
  try {
    UploadCatalog(client, store, vault, feedback);
  } catch (const EUploadError& e) {
    message = e.Message();
  }
  EXPECT_TRUE(message.startsWith("Cannot log in to 127.0.0.1: 530")) << message.toStdString();
  EXPECT_FALSE(message.contains("Wrong-Secret-9"));
  // The one entry is the prompt, which comes before the login is tried.
  EXPECT_EQ(said.size(), 1u) << "no success message";

  // No page in the working directory: store fails, quit still goes out.
  vault.WriteRemotePassword(store, kPassword);
  QFile::remove(work_.filePath("catalog.htm"));
  message.clear();
  try {
    UploadCatalog(client, store, vault, feedback);
  } catch (const EUploadError& e) {
    message = e.Message();
  }
  EXPECT_TRUE(message.startsWith("Cannot store catalog.htm as onlinecatalog/catalog.htm"))
      << message.toStdString();
  // Three sessions in a row: a full upload, a login refused after PASS, and a login whose page
  // could not be opened. Each of them ends with QUIT, the failed ones too.
  EXPECT_EQ(Names(server.Commands()), (Strings{"USER", "PASS", "PORT", "STOR", "QUIT", "USER",
                                               "PASS", "QUIT", "USER", "PASS", "QUIT"}));
  QDir::setCurrent(previous);
}

// A scripted server in this process: the client's wait loop keeps the event
// loop turning, which serves this server too.
class FakeFtpServer : public QObject {
 public:
  // Called for each complete command after it has been recorded. A handler may assign a new one to
  // this member to move on to the next stage of a conversation.
  std::function<void(FakeFtpServer&, const QByteArray& command)> onCommand;
  Strings received;
  QByteArray dataReceived;
  bool dataClosed = false;
  QByteArray finalReply = "226 Transfer complete";  // when the data connection ends
  // Null until a client connects, and owned by server_, so Reply may be called only after a
  // connection has arrived.
  QTcpSocket* control = nullptr;
  std::unique_ptr<QTcpSocket> data;

  FakeFtpServer() {
    // Port 0 lets the system choose a free port, which Port() then answers.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      control = server_.nextPendingConnection();
      connect(control, &QTcpSocket::readyRead, this, [this] {
        // One readyRead can bring several commands or part of one. The loop takes each complete
        // line, and an unfinished one waits in the socket for the next signal.
        while (control->canReadLine()) {
          QByteArray line = control->readLine().trimmed();
          received.push_back(line.toStdString());
          if (onCommand) onCommand(*this, line);
        }
      });
      Reply("220 fake server");
    });
  }
  ~FakeFtpServer() override {
    // server_ is declared last and destroyed first, and takes the control socket with it. Closing
    // `data` after that could still emit disconnected, whose handler replies through `control`, so
    // the handlers are cut off here.
    if (data != nullptr) data->disconnect(this);
  }
  quint16 Port() const { return server_.serverPort(); }
  // Adds the final CR LF. A reply of several lines carries the inner line ends in its own text.
  // The bytes go out when the event loop turns.
  void Reply(const QByteArray& text) { control->write(text + "\r\n"); }
  // Connects the data connection to the address of a PORT argument, from
  // `from`.
  void ConnectData(const QByteArray& portArgument, const QHostAddress& from, int readLimit = 0) {
    QList<QByteArray> p = portArgument.split(',');
    // The argument must hold six numbers: "127,0,0,1,4,1" means port 4 * 256 + 1 = 1025.
    quint16 port = static_cast<quint16>(p[4].toInt() * 256 + p[5].toInt());
    data = std::make_unique<QTcpSocket>();
    // With a limit Qt stops taking bytes from the system once its buffer is full. The readyRead
    // handler below leaves the buffer alone in that case, so the sender is held up for good.
    if (readLimit > 0) data->setReadBufferSize(readLimit);
    // Binding sets the address the client sees the connection come from; port 0 leaves the source
    // port to the system.
    data->bind(from, 0);
    connect(data.get(), &QTcpSocket::readyRead, this, [this] {
      if (data->readBufferSize() == 0) dataReceived += data->readAll();
    });
    // The end of the data connection triggers the final reply, as it marks the end of the page.
    // What is still buffered is collected first, so dataReceived is complete before the client can
    // see the reply.
    connect(data.get(), &QTcpSocket::disconnected, this, [this] {
      dataReceived += data->readAll();
      dataClosed = true;
      Reply(finalReply);
    });
    data->connectToHost(
        QHostAddress(QString("%1.%2.%3.%4").arg(p[0], p[1], p[2], p[3]).toLatin1().constData()),
        port);
  }

 private:
  QTcpServer server_;
};

// "PORT 127,0,0,1,4,1" gives "127,0,0,1,4,1". Without a space indexOf answers -1, so mid starts at
// 0 and the whole command comes back.
QByteArray Argument(const QByteArray& command) { return command.mid(command.indexOf(' ') + 1); }

TEST_F(FtpPeerTest, ServerThatLogsInAfterUserAloneGetsNoPassAndForeignDataPeersAreRefused) {
  FakeFtpServer fake;
  std::unique_ptr<QTcpSocket> intruder;
  bool intruderClosed = false;
  fake.onCommand = [&](FakeFtpServer& f, const QByteArray& command) {
    if (command.startsWith("USER")) {
      // Code 230 in answer to USER means the login is complete, so a PASS after it would be out of
      // place.
      f.Reply("230 Logged in without a password");
    } else if (command.startsWith("PORT")) {
      f.Reply("200 PORT ok");
      // Another host tries the data port first: it must be turned away.
      QList<QByteArray> p = Argument(command).split(',');
      intruder = std::make_unique<QTcpSocket>();
      intruder->bind(QHostAddress("127.0.0.2"), 0);
      QObject::connect(intruder.get(), &QTcpSocket::disconnected, [&] { intruderClosed = true; });
      intruder->connectToHost(QHostAddress::LocalHost,
                              static_cast<quint16>(p[4].toInt() * 256 + p[5].toInt()));
      // Assigning the handler destroys the lambda that is running together with its captures, so
      // this stays the last step of the branch. The PORT argument is copied into the new handler
      // because `command` is gone by the time STOR arrives.
      f.onCommand = [&, arg = Argument(command)](FakeFtpServer& g, const QByteArray& next) {
        if (next.startsWith("STOR")) {
          g.Reply("150 Ok to send data");
          g.ConnectData(arg, QHostAddress::LocalHost);
        } else if (next.startsWith("QUIT")) {
          g.Reply("221 Goodbye");
        }
      };
    } else {
      f.Reply("500 Unexpected");
    }
  };
  FtpClient client;
  client.SetSettings(SettingsFor(fake.Port(), "", page_));
  ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
  ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
  EXPECT_TRUE(client.Quit()) << client.ErrorText().toStdString();
  EXPECT_EQ(Names(fake.received), (Strings{"USER", "PORT", "STOR", "QUIT"}));
  // This server stores what it receives without converting line ends, so the CR LF pairs are still
  // there, unlike in the files pyftpdlib writes.
  EXPECT_EQ(fake.dataReceived, kPage) << "the bytes go out unchanged";
  EXPECT_TRUE(intruderClosed) << "a data connection from another address is closed";
}

TEST_F(FtpPeerTest, PassiveDataConnectionGoesOnlyToTheControlServersAddress) {
  FakeFtpServer fake;
  QTcpServer dataPort;
  ASSERT_TRUE(dataPort.listen(QHostAddress::LocalHost, 0));
  std::unique_ptr<QTcpSocket> dataSocket;
  QByteArray stored;
  QObject::connect(&dataPort, &QTcpServer::newConnection, [&] {
    // The server is the parent of the socket it hands out. dataSocket is declared after dataPort
    // and so destroyed before it, which takes the socket off its parent's list and avoids a second
    // delete.
    dataSocket.reset(dataPort.nextPendingConnection());
    QObject::connect(dataSocket.get(), &QTcpSocket::readyRead,
                     [&] { stored += dataSocket->readAll(); });
    QObject::connect(dataSocket.get(), &QTcpSocket::disconnected, [&] {
      stored += dataSocket->readAll();
      fake.Reply("226 Done");
    });
  });
  fake.onCommand = [&](FakeFtpServer& f, const QByteArray& command) {
    if (command.startsWith("USER")) {
      f.Reply("331 Password please");
    } else if (command.startsWith("PASS")) {
      f.Reply("230 Welcome");
    } else if (command.startsWith("EPSV")) {
      f.Reply("502 EPSV not implemented");
    } else if (command.startsWith("PASV")) {
      // Names another address: the client must use the control peer's.
      int port = dataPort.serverPort();
      // The port is split into two bytes, the reverse of p1 * 256 + p2: 5001 becomes 19 and 137.
      f.Reply(QString("227 Entering Passive Mode (127,0,0,3,%1,%2).")
                  .arg(port / 256)
                  .arg(port % 256)
                  .toLatin1());
    } else if (command.startsWith("STOR")) {
      f.Reply("150 Go ahead");
    } else if (command.startsWith("QUIT")) {
      f.Reply("221 Bye");
    }
  };
  FtpClient client;
  FtpClientSettings s = SettingsFor(fake.Port(), "", page_);
  s.passiveMode = true;
  client.SetSettings(s);
  ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
  ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
  EXPECT_TRUE(client.Quit());
  EXPECT_EQ(stored, kPage);
  EXPECT_EQ(Names(fake.received), (Strings{"USER", "PASS", "EPSV", "PASV", "STOR", "QUIT"}));
}

// A passive data port served with plain socket calls, so that a reset of
// the connection is told apart from its orderly end (Qt reads both as the
// end). It reads what comes, and sends bytes the client never asked for
// when told to, as a TLS 1.3 server sends its session tickets after the
// handshake at a moment of its own.
class RawDataPort : public QTcpServer {
 public:
  // Runs after the new bytes have been added to `received`, so a handler can compare the whole of
  // what has come so far.
  std::function<void()> onBytes;
  std::function<void(bool reset)> onEnd;
  QByteArray received;
  // Set when the connection is accepted, so that the STOR handler knows whether it still has to
  // wait for one.
  bool taken = false;
  bool keepOpenAtEnd = false;  // reads no more, but does not close its side

  ~RawDataPort() override { Drop(); }
  void SendUnasked() {
    static const char kUnasked[] = "bytes the client never asked for";
    // Does nothing before a connection has come or after it was dropped. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE that would end the test
    // program.
    if (fd_ >= 0) ::send(fd_, kUnasked, sizeof kUnasked, MSG_NOSIGNAL);
  }

 protected:
  // Overriding this keeps QTcpServer from wrapping the descriptor in a QTcpSocket. The descriptor
  // then belongs to this class, and Drop has to close it.
  void incomingConnection(qintptr descriptor) override {
    taken = true;
    fd_ = static_cast<int>(descriptor);
    notifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Read(); });
  }

 private:
  void Read() {
    char buffer[4096];
    // MSG_DONTWAIT because the client runs on the same event loop: a blocking read here would stop
    // both sides. One read takes at most 4096 bytes, and the notifier fires again while more is
    // waiting.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      received.append(buffer, n);
      if (onBytes) onBytes();
      return;
    }
    // Nothing to read just now, or a signal came in between: neither is the end, and the notifier
    // will call again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // recv answers 0 for an orderly end and a negative number for an error, which is counted as a
    // reset.
    const bool reset = n < 0;
    // At the end of the stream a socket stays readable, so a notifier left on would fire without
    // pause. With it switched off, this side stays open until the destructor closes it.
    if (keepOpenAtEnd && !reset)
      notifier_->setEnabled(false);
    else
      Drop();
    if (onEnd) onEnd(reset);
  }
  void Drop() {
    // The notifier goes before the descriptor is closed, since it must not watch a number the
    // system may already have given to something else.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// When a TCP socket is closed with received bytes still unread, Linux sends a reset instead of an
// orderly end, and the server may then lose part of the page. The client therefore has to read
// what the server sends even though it expects nothing.
TEST_F(FtpPeerTest, DataConnectionEndsWithoutAResetWhenTheServerSentBytesOnIt) {
  struct Case {
    const char* what;
    bool replyOnceAllArrived;  // and the server never closes the data connection
  };
  // In the first row the final reply depends on the client ending the data connection. In the
  // second the reply comes while the server's side stays open, so a client that waited for the
  // server to close would hang.
  const Case cases[] = {
      {"server answers when the data connection ends", false},
      {"server answers once it holds the page, keeping the data connection open", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFtpServer fake;
    RawDataPort dataPort;
    ASSERT_TRUE(dataPort.listen(QHostAddress::LocalHost, 0));
    dataPort.keepOpenAtEnd = c.replyOnceAllArrived;
    // Stays "open" if no end is ever seen, which the last check then reports as different from an
    // orderly one.
    QString end = "open";
    dataPort.onBytes = [&] {
      // The page may come in several pieces. `received` grows with each, so the comparison becomes
      // true once, when the last byte is in.
      if (c.replyOnceAllArrived && dataPort.received == kPage) fake.Reply("226 Transfer complete");
    };
    dataPort.onEnd = [&](bool reset) {
      end = reset ? "reset" : "orderly end";
      // As vsftpd answers a reset.
      if (!c.replyOnceAllArrived)
        fake.Reply(reset ? "426 Failure reading network stream." : "226 Transfer complete");
    };
    fake.onCommand = [&](FakeFtpServer& f, const QByteArray& command) {
      if (command.startsWith("USER")) {
        f.Reply("331 Password please");
      } else if (command.startsWith("PASS")) {
        f.Reply("230 Welcome");
      } else if (command.startsWith("EPSV")) {
        // An EPSV reply gives a port and no address; the client connects to the host it already
        // talks to.
        f.Reply(QString("229 Entering Extended Passive Mode (|||%1|)")
                    .arg(dataPort.serverPort())
                    .toLatin1());
      } else if (command.startsWith("STOR")) {
        // The client connected before it sent STOR: the connection waits
        // to be taken.
        if (!dataPort.taken) dataPort.waitForNewConnection(30000);
        // Waiting is skipped when the connection was already taken, as a wait for a second one
        // would block for 30 seconds. By the time this reply goes out fd_ is set, so SendUnasked
        // has a connection to write to.
        f.Reply("150 Go ahead");
      } else if (command.startsWith("QUIT")) {
        f.Reply("221 Bye");
      }
    };
    FtpClient client;
    FtpClientSettings s = SettingsFor(fake.Port(), "", page_);
    s.passiveMode = true;
    client.SetSettings(s);
    // The worst moment: the last byte of the page has just gone out, and
    // the client has read everything that came before.
    client.SetProgressHandler([&](int64_t sent, int64_t total) {
      if (sent == total) dataPort.SendUnasked();
    });
    ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
    EXPECT_TRUE(client.Put()) << client.ErrorText().toStdString();
    EXPECT_TRUE(client.Quit()) << client.ErrorText().toStdString();
    EXPECT_EQ(dataPort.received, kPage);
    EXPECT_EQ(end, QString("orderly end"));
    EXPECT_EQ(Names(fake.received), (Strings{"USER", "PASS", "EPSV", "STOR", "QUIT"}));
  }
}

// A server that logs in with USER and PASS (or answers PASS with
// `passReply`), takes the page in active mode and ends with its finalReply.
void ServeUploads(FakeFtpServer& fake, const QByteArray& passReply = "230 Welcome") {
  // passReply is copied into the handler, which lives on after this function has returned.
  fake.onCommand = [passReply](FakeFtpServer& f, const QByteArray& command) {
    if (command.startsWith("USER")) {
      f.Reply("331 Password please");
    } else if (command.startsWith("PASS")) {
      f.Reply(passReply);
    } else if (command.startsWith("PORT")) {
      f.Reply("200 Ok");
      // After PORT the handler knows just STOR and QUIT, so one fake server takes one upload. The
      // assignment destroys the running lambda and its passReply, which is why nothing follows it.
      f.onCommand = [arg = Argument(command)](FakeFtpServer& g, const QByteArray& next) {
        if (next.startsWith("STOR")) {
          g.Reply("150 Ok to send data");
          g.ConnectData(arg, QHostAddress::LocalHost);
        } else if (next.startsWith("QUIT")) {
          g.Reply("221 Bye");
        }
      };
    } else if (command.startsWith("QUIT")) {
      // Reached when PASS was refused: the client still says QUIT and needs an answer to it.
      f.Reply("221 Bye");
    }
  };
}

struct UploadOutcome {
  QString failure;  // the message the user is shown; empty when none
  bool uploaded = false;
};

// Upload Catalog from `folder` (which holds catalog.htm) to 127.0.0.1:port,
// as the program runs it.
UploadOutcome UploadFrom(const QString& folder, quint16 port) {
  // Each call has its own settings, vault and client, so nothing carries over from one row of a
  // table to the next. No remote directory is written, which is why the messages name the remote
  // file as plain catalog.htm.
  QTemporaryDir config;
  SettingsStore store(config.path());
  PasswordVault vault(config.filePath("vault.key"), config.filePath("no-machine-id"));
  store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
  store.WriteString(keys::kSiteSetup, keys::kUserName, kUser);
  vault.WriteRemotePassword(store, kPassword);
  FtpClient client;
  FtpClientSettings fixed = client.Settings();
  fixed.port = std::to_string(port);
  client.SetSettings(fixed);
  UploadOutcome outcome;
  UploadFeedback feedback;
  // The inform callback is called on success, so its call is taken as the sign that the user was
  // told of an upload.
  feedback.inform = [&](const QString&) { outcome.uploaded = true; };
  QString previous = QDir::currentPath();
  QDir::setCurrent(folder);
  // The exception is caught here so that the working directory is put back on failure as well, and
  // so that its message can be compared.
  try {
    UploadCatalog(client, store, vault, feedback);
  } catch (const EUploadError& e) {
    outcome.failure = e.Message();
  }
  QDir::setCurrent(previous);
  return outcome;
}

// A 150 reply and a fully sent page are not yet a success: the server's verdict comes after the
// data, and the client has to wait for it.
TEST_F(FtpPeerTest, ServerThatRefusesThePageAfterItsDataFailsTheUpload) {
  struct Case {
    QByteArray finalReply;
    bool uploaded;
  };
  const Case cases[] = {
      {"451 Local error in processing", false},
      {"552 Exceeded storage allocation", false},
      {"226 Transfer complete", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finalReply.toStdString());
    FakeFtpServer fake;
    ServeUploads(fake);
    // ServeUploads sets only the command handler, so finalReply can be chosen separately; it is
    // sent when the data connection ends.
    fake.finalReply = c.finalReply;
    UploadOutcome outcome = UploadFrom(work_.path(), fake.Port());
    EXPECT_EQ(outcome.uploaded, c.uploaded);
    EXPECT_EQ(outcome.failure, c.uploaded ? QString()
                                          : "Cannot store catalog.htm as catalog.htm on "
                                            "127.0.0.1: " +
                                                QString::fromLatin1(c.finalReply));
    EXPECT_EQ(fake.dataReceived, kPage) << "the page went out before the refusal";
    EXPECT_EQ(Names(fake.received), (Strings{"USER", "PASS", "PORT", "STOR", "QUIT"}));
  }
}

TEST_F(FtpPeerTest, PasswordEchoedByTheServerIsMaskedInTheMessageShown) {
  struct Case {
    const char* where;
    QByteArray passReply;
    QByteArray finalReply;
    const char* shown;
  };
  // Every occurrence is masked on its own: two passwords back to back give two masks, sixteen
  // asterisks. The reply of two lines keeps both, joined by LF where the server sent CR LF. In the
  // first two rows the login fails, so the final reply is never sent.
  const Case cases[] = {
      {"reply to PASS", "530 Login incorrect: shop/s3cret-Pw", "",
       "Cannot log in to 127.0.0.1: 530 Login incorrect: shop/********"},
      {"lines of a reply to PASS", "530-You sent s3cret-Pw\r\n530 s3cret-Pws3cret-Pw refused", "",
       "Cannot log in to 127.0.0.1: 530-You sent ********\n530 **************** refused"},
      {"final reply to STOR", "230 Welcome", "552 No room for s3cret-Pw",
       "Cannot store catalog.htm as catalog.htm on 127.0.0.1: 552 No room for ********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    FakeFtpServer fake;
    ServeUploads(fake, c.passReply);
    if (!c.finalReply.isEmpty()) fake.finalReply = c.finalReply;
    UploadOutcome outcome = UploadFrom(work_.path(), fake.Port());
    EXPECT_FALSE(outcome.uploaded);
    EXPECT_EQ(outcome.failure, c.shown);
    // Repeats the point of the row independently of the expected text, in case a later edit of the
    // table lets the password slip into it.
    EXPECT_FALSE(outcome.failure.contains(kPassword));
  }
}

TEST_F(FtpPeerTest,
       ServerThatStopsReadingDuringTheTransferTimesOutAfterFifteenSecondsWithoutProgress) {
  // Large enough that the socket buffers fill while the server reads nothing.
  QByteArray big(32 * 1024 * 1024, 'x');
  WriteAll(page_, big);
  FakeFtpServer fake;
  fake.onCommand = [&](FakeFtpServer& f, const QByteArray& command) {
    if (command.startsWith("USER")) {
      f.Reply("331 Password please");
    } else if (command.startsWith("PASS")) {
      f.Reply("230 Welcome");
    } else if (command.startsWith("PORT")) {
      f.Reply("200 Ok");
      f.onCommand = [&, arg = Argument(command)](FakeFtpServer& g, const QByteArray& next) {
        if (next.startsWith("STOR")) {
          // The 150 reply lets the client start sending, so the stall happens in the middle of the
          // transfer and not while waiting for a reply.
          g.Reply("150 Ok to send data");
          g.ConnectData(arg, QHostAddress::LocalHost, 4096);  // then reads no more
        }
      };
    }
  };
  FtpClient client;
  client.SetSettings(SettingsFor(fake.Port(), "", page_));
  ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
  // A clock that moves on one second at every reading, so that the fifteen
  // seconds pass in fifteen turns of the wait loop without progress, however
  // fast or slow the machine.
  int readings = 0;
  const FtpClient::TimePoint start{};
  // Set after Connect, so the login is timed by the real clock. The first reading gives start, the
  // second start + 1 s, and the sixteenth start + 15 s.
  client.SetClockForTesting([&] { return start + std::chrono::seconds(readings++); });
  EXPECT_FALSE(client.Put());
  // The fake server never sends 426: the client makes this text itself when it gives up.
  EXPECT_EQ(client.ErrorText(), "426 Timeout");
  EXPECT_GE(readings, 15);
  EXPECT_FALSE(client.Connected()) << "the aborted connection is gone";
  EXPECT_FALSE(client.Quit());
  EXPECT_EQ(client.ErrorText(), "Not connected");
}

TEST(FtpClient, RefusesLineBreaksEmptyLoginAndASecondOperationWhileOneRuns) {
  FtpClient client;
  FtpClientSettings s;
  s.hostName = "127.0.0.1";
  s.port = "1";
  // Sent as it stands, this name would become two command lines, USER shop and DELE index.html.
  // The exact error text below shows that it is refused by the check and not by a failed
  // connection to port 1.
  s.userName = "shop\r\nDELE index.html";
  s.passWord = "pw";
  client.SetSettings(s);
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.ErrorText(), "The host name, user name or password holds a line break");
  s.userName = "";
  client.SetSettings(s);
  EXPECT_FALSE(client.Connect());
  EXPECT_EQ(client.ErrorText(), "User name is empty");

  // While Connect waits for the greeting of a server that has taken the
  // connection, a second upload's operations fail at once and cannot change
  // the settings; then the server hangs up.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  s.userName = "shop";
  s.port = std::to_string(silent.serverPort());
  client.SetSettings(s);
  bool inner = false;
  // Runs inside the outer Connect, whose wait loop turns the event loop, and so stands for a
  // second upload started from the user interface in the meantime.
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    inner = true;
    FtpClientSettings other = s;
    other.hostName = "elsewhere";
    EXPECT_FALSE(client.SetSettings(other));
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.ErrorText(), "Client busy");
    EXPECT_FALSE(client.Put());
    EXPECT_FALSE(client.Quit());
    // Ends the outer Connect, which would otherwise wait for a greeting that this server never
    // sends.
    silent.nextPendingConnection()->close();
  });
  EXPECT_FALSE(client.Connect());
  // Shows that the handler ran; if it had not, its checks would have been skipped without notice.
  EXPECT_TRUE(inner);
  // The outer operation reports its own reason; "Client busy" from the refused inner calls must
  // not be left standing in its place.
  EXPECT_EQ(client.ErrorText(), "Connection closed by the server");
  EXPECT_EQ(client.Settings().hostName, "127.0.0.1");
}

}  // namespace
}  // namespace wareloom
