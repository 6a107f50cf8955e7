// The FTP client against a second real server, Debian's vsftpd, started
// here on 127.0.0.1 with a configuration of its own for a login account made
// for the test: active and passive mode, FTPS, and safe replace, each page
// stored as the server received it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "publish/ftp_client.h"
#include "publish/ftp_settings.h"
#include "publish/peer/test_servers.h"

namespace wareloom {
namespace {

using namespace testing_servers;

TEST(VsftpdPeerTest, ActivePassiveTlsAndSafeReplaceStoreThePage) {
  QString missing =
      MissingForServers({"/usr/sbin/vsftpd", "/usr/sbin/useradd", "/usr/bin/openssl"});
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  TestAccount account;
  ASSERT_TRUE(account.Ready());
  QTemporaryDir work;
  const QString pem = work.filePath("server.pem");
  ASSERT_EQ(
      RunProgram("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                      pem, "-out", pem, "-days", "2", "-subj", "/CN=127.0.0.1",
                                      "-addext", "subjectAltName=IP:127.0.0.1"}),
      0);
  const QString cert = work.filePath("server.crt");
  ASSERT_EQ(RunProgram("/usr/bin/openssl", {"x509", "-in", pem, "-out", cert}), 0);
  // CR LF line ends and a byte above 127: what a binary transfer keeps.
  const QByteArray page = "<HTML>\r\n<BODY>Caf\xe9</BODY>\r\n</HTML>\r\n" + QByteArray(300000, 'p');
  const QString local = work.filePath("catalog.htm");
  ASSERT_TRUE(WriteFile(local, page));
  const QString www = account.MakeFolder("www");

  struct Case {
    const char* what;
    bool passive, tls, safeReplace;
    QStringList commands;
  };
  const Case cases[] = {
      {"active", false, false, false, {"USER", "PASS", "PORT", "STOR", "QUIT"}},
      {"passive", true, false, false, {"USER", "PASS", "EPSV", "STOR", "QUIT"}},
      {"TLS passive",
       true,
       true,
       false,
       {"AUTH", "USER", "PASS", "PBSZ", "PROT", "EPSV", "STOR", "QUIT"}},
      {"safe replace, active",
       false,
       false,
       true,
       {"USER", "PASS", "TYPE", "PORT", "STOR", "SIZE", "RNFR", "RNTO", "QUIT"}},
      {"safe replace, TLS passive",
       true,
       true,
       true,
       {"AUTH", "USER", "PASS", "PBSZ", "PROT", "TYPE", "EPSV", "STOR", "SIZE", "RNFR", "RNTO",
        "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VsftpServer server(c.tls ? pem : QString());
    ASSERT_TRUE(server.Started()) << server.Log().toStdString();
    account.PutFile("www/catalog.htm", "old page");
    FtpClient client;
    FtpClientSettings s;
    s.port = std::to_string(server.Port());
    s.hostName = "127.0.0.1";
    s.userName = account.Name().toStdString();
    s.passWord = account.Password().toStdString();
    s.localFileName = local.toStdString();
    s.hostFileName = HostFileNameFor("www");
    s.passiveMode = c.passive;
    s.useTls = c.tls;
    s.trustedCertificate = c.tls ? cert.toStdString() : "";
    s.safeReplace = c.safeReplace;
    client.SetSettings(s);
    ASSERT_TRUE(client.Connect()) << client.ErrorText().toStdString();
    ASSERT_TRUE(client.Put()) << client.ErrorText().toStdString();
    EXPECT_TRUE(client.Quit()) << client.ErrorText().toStdString();
    // vsftpd stores an ASCII upload as it comes, unless told to convert.
    EXPECT_EQ(ReadFile(www + "/catalog.htm"), page);
    EXPECT_FALSE(QFile::exists(www + "/.catalog.htm.part"));
    EXPECT_EQ(server.Commands(), c.commands) << server.Log().toStdString();
  }
}

}  // namespace
}  // namespace wareloom
