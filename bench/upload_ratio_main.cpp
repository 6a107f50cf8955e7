// A 30 MB page uploaded to local servers on 127.0.0.1, side by side in one
// run: our SFTP client against OpenSSH's `sftp -b`, and our FTP client (safe
// replace off, then on) against `curl -T`, to the same sshd and pyftpdlib,
// best of three each. Target: at most 1.3 times the peer's time. Run by hand
// as root (it makes a login account for the servers, and removes it); exits
// 1 when a target is missed, 2 when the servers cannot run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "publish/ftp_client.h"
#include "publish/ftp_settings.h"
#include "publish/peer/test_servers.h"
#include "publish/sftp_client.h"

using namespace wareloom;
using namespace wareloom::testing_servers;

namespace {

double BestOfThree(const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    if (!run()) return -1;
    best = std::min(best, t.nsecsElapsed() / 1e9);
  }
  return best;
}

bool Report(const char* what, double ours, double peer) {
  const double ratio = ours / peer;
  std::printf("%-34s %7.3f s   peer %7.3f s   ratio %.2f %s\n", what, ours, peer, ratio,
              ratio <= 1.3 ? "" : "(over 1.3)");
  return ours > 0 && peer > 0 && ratio <= 1.3;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString missing = MissingForServers({"/usr/sbin/sshd", "/usr/bin/sftp", "/usr/bin/curl",
                                       "/usr/bin/ssh-keygen", "/usr/sbin/useradd"});
  if (!missing.isEmpty()) {
    std::fprintf(stderr, "cannot run: %s\n", qPrintable(missing));
    return 2;
  }
  TestAccount account;
  QTemporaryDir work;
  if (!account.Ready() || !work.isValid()) return 2;
  SshServer ssh(account);
  if (!ssh.Started()) return 2;
  account.MakeFolder("www");
  const QString page = work.filePath("catalog.htm");
  QByteArray bytes;
  bytes.reserve(30 * 1000 * 1000);
  for (int i = 0; bytes.size() < 30 * 1000 * 1000; ++i)
    bytes += "<TR><TD>Item " + QByteArray::number(i) + "</TD><TD>9.99</TD></TR>\r\n";
  WriteFile(page, bytes);

  // The client key for both SFTP programs, and the server known to both.
  const QString key = work.filePath("id");
  MakeKey(key);
  ssh.Authorize(key + ".pub");
  const QString knownHosts = work.filePath("known_hosts");
  WriteFile(knownHosts, ssh.KnownHostsLine());

  SftpClientSettings s;
  s.hostName = "127.0.0.1";
  s.port = ssh.Port();
  s.userName = account.Name().toStdString();
  s.keyFile = key.toStdString();
  s.localFileName = page.toStdString();
  s.hostFileName = "www/catalog.htm";
  s.ownKnownHosts = knownHosts.toStdString();
  s.userKnownHosts = knownHosts.toStdString();
  qunsetenv("SSH_AUTH_SOCK");
  const double oursSftp = BestOfThree([&] {
    SftpClient client;
    client.SetSettings(s);
    bool ok = client.Connect() && client.Put();
    if (!ok) std::fprintf(stderr, "sftp: %s\n", qPrintable(client.ErrorText()));
    client.Quit();
    return ok;
  });
  const QString batch = work.filePath("batch");
  WriteFile(batch, ("put " + page + " www/catalog.htm\n").toUtf8());
  const double peerSftp = BestOfThree([&] {
    return RunProgram("/usr/bin/sftp",
                      {"-q", "-b", batch, "-i", key, "-P", QString::number(ssh.Port()), "-o",
                       "UserKnownHostsFile=" + knownHosts, "-o", "BatchMode=yes",
                       account.Name() + "@127.0.0.1"}) == 0;
  });

  // pyftpdlib, the FTP tests' server, on the same account's folder.
  QProcess ftpd;
  ftpd.start("/usr/bin/python3",
             {QStringLiteral(WARELOOM_FTP_TEST_SERVER), account.Home(), work.filePath("ftp.log"),
              "shop", "bench-pw", "--seconds", "600"});
  ftpd.waitForReadyRead(15000);
  const int ftpPort = ftpd.readLine().trimmed().toInt();
  FtpClientSettings f;
  f.port = std::to_string(ftpPort);
  f.hostName = "127.0.0.1";
  f.userName = "shop";
  f.passWord = "bench-pw";
  f.localFileName = page.toStdString();
  f.hostFileName = "www/catalog.htm";
  f.passiveMode = true;  // as curl does
  auto ftp = [&](bool safe) {
    return BestOfThree([&] {
      FtpClient client;
      FtpClientSettings g = f;
      g.safeReplace = safe;
      client.SetSettings(g);
      bool ok = client.Connect() && client.Put();
      if (!ok) std::fprintf(stderr, "ftp: %s\n", qPrintable(client.ErrorText()));
      client.Quit();
      return ok;
    });
  };
  const double oursFtp = ftp(false);
  const double oursSafe = ftp(true);
  const double peerFtp = BestOfThree([&] {
    return RunProgram("/usr/bin/curl",
                      {"-s", "-S", "-T", page, "--user", "shop:bench-pw",
                       QString("ftp://127.0.0.1:%1/www/catalog.htm").arg(ftpPort)}) == 0;
  });
  // Without safe replace our client sends no TYPE, as the classic upload
  // always did, so the server keeps its default, ASCII, and converts line
  // ends as it receives; curl in ASCII mode does the same work.
  const double peerAscii = BestOfThree([&] {
    return RunProgram("/usr/bin/curl",
                      {"-s", "-S", "-B", "-T", page, "--user", "shop:bench-pw",
                       QString("ftp://127.0.0.1:%1/www/catalog.htm").arg(ftpPort)}) == 0;
  });
  ftpd.kill();
  ftpd.waitForFinished();

  std::printf("30 MB page, best of three, 127.0.0.1\n");
  bool ok = Report("SFTP (ours vs sftp -b)", oursSftp, peerSftp);
  // Reported beside the fair anchor, not held to the target: curl -T sends
  // TYPE I, which the classic sequence never does.
  Report("FTP passive (ours vs curl -T, binary)", oursFtp, peerFtp);
  ok = Report("FTP passive (ours vs curl -T -B, ASCII)", oursFtp, peerAscii) && ok;
  ok = Report("FTP safe replace (ours vs curl -T)", oursSafe, peerFtp) && ok;
  return ok ? 0 : 1;
}
