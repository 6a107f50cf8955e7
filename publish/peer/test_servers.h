// Real servers on 127.0.0.1 for the upload tests, each started by the test
// with a configuration of its own in a temporary folder and stopped with it:
// a login account made for the test (root only; removed again), OpenSSH's
// sshd with a host key made for the test, and vsftpd. Nothing of the
// system's own configuration is used or changed; only the empty folder
// /run/sshd that sshd insists on is made when missing. A test that cannot
// have them (not root, a program missing) is skipped, with the reason.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace wareloom::testing_servers {

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs a program to its end; its exit status, -1 when it did not run.
inline int RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                      QString* output = nullptr, const QProcessEnvironment& env = {}) {
  QProcess p;
  if (!env.isEmpty()) p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (output != nullptr) *output = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline int FreePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Why the servers cannot run here; empty when they can.
inline QString MissingForServers(const QStringList& programs) {
  if (::geteuid() != 0) return QStringLiteral("needs root to make a login account");
  for (const QString& p : programs)
    if (!QFile::exists(p)) return p + QStringLiteral(" is not installed");
  return QString();
}

// A login account for the test: its name, password and home folder, which
// the servers serve. Removed again with its home.
class TestAccount {
 public:
  TestAccount() {
    if (!dir_.isValid()) return;
    home_ = dir_.filePath(QStringLiteral("home"));
    QDir().mkpath(home_);
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    name_ = QStringLiteral("wlt%1").arg(::getpid());
    // useradd refuses while another one holds the account files' lock.
    for (int attempt = 0; attempt < 50; ++attempt) {
      int status = RunProgram(QStringLiteral("/usr/sbin/useradd"),
                              {"-M", "-N", "-g", "nogroup", "-d", home_, "-s", "/bin/bash", name_});
      if (status == 0) break;
      if (status == 9)
        RunProgram(QStringLiteral("/usr/sbin/userdel"), {name_});  // left by a killed run
      QThread::msleep(100);
    }
    if (RunProgram(QStringLiteral("/usr/bin/id"), {"-u", name_}) != 0) return;
    made_ = true;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (RunProgram(QStringLiteral("/usr/sbin/chpasswd"), {},
                     (name_ + ":" + password_).toUtf8()) == 0) {
        ready_ = true;
        break;
      }
      QThread::msleep(100);
    }
    RunProgram(QStringLiteral("/bin/chown"), {name_, home_});
  }
  ~TestAccount() {
    if (!made_) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (RunProgram(QStringLiteral("/usr/sbin/userdel"), {name_}) == 0) break;
      QThread::msleep(100);
    }
  }
  bool Ready() const { return ready_; }
  const QString& Name() const { return name_; }
  const QString& Password() const { return password_; }
  const QString& Home() const { return home_; }
  // A folder in the home that the account owns.
  QString MakeFolder(const QString& name) const {
    QString path = home_ + "/" + name;
    QDir().mkpath(path);
    RunProgram(QStringLiteral("/bin/chown"), {name_, path});
    return path;
  }
  // A file in the home as the account's own.
  void PutFile(const QString& relative, const QByteArray& bytes) const {
    WriteFile(home_ + "/" + relative, bytes);
    RunProgram(QStringLiteral("/bin/chown"), {name_, home_ + "/" + relative});
  }

 private:
  QTemporaryDir dir_;
  QString home_;
  QString name_;
  QString password_ = QStringLiteral("Sftp-t3st-pw");
  bool made_ = false;
  bool ready_ = false;
};

// Makes an ed25519 key pair at `path` (and path.pub); `passphrase` empty
// for none.
inline bool MakeKey(const QString& path, const QString& passphrase = QString()) {
  QFile::remove(path);
  QFile::remove(path + ".pub");
  return RunProgram(QStringLiteral("/usr/bin/ssh-keygen"),
                    {"-q", "-t", "ed25519", "-N", passphrase, "-C", "test", "-f", path}) == 0;
}

// The key's fingerprint as ssh-keygen shows it ("SHA256:...").
inline QString Fingerprint(const QString& publicKey) {
  QString out;
  RunProgram(QStringLiteral("/usr/bin/ssh-keygen"), {"-l", "-E", "sha256", "-f", publicKey}, {},
             &out);
  QStringList parts = out.split(' ');
  return parts.size() > 1 ? parts[1] : QString();
}

// OpenSSH's sshd on 127.0.0.1 at a free port, serving `account` with
// password and key logins and internal SFTP, logging everything it does.
class SshServer {
 public:
  explicit SshServer(const TestAccount& account, const QString& hostKey = QString()) {
    if (!dir_.isValid()) return;
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    hostKey_ = hostKey.isEmpty() ? dir_.filePath("host_key") : hostKey;
    if (hostKey.isEmpty() && !MakeKey(hostKey_)) return;
    authorized_ = dir_.filePath("authorized_keys");
    WriteFile(authorized_, {});
    QFile::setPermissions(authorized_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QDir().mkpath(QStringLiteral("/run/sshd"));
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) Start(account);
  }
  ~SshServer() { Stop(); }

  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    ContinueSessions();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool Started() const { return started_; }
  int Port() const { return port_; }
  QString Log() const { return QString::fromUtf8(ReadFile(dir_.filePath("sshd.log"))); }
  QString HostPublicKey() const { return hostKey_ + ".pub"; }
  QString HostFingerprint() const { return Fingerprint(HostPublicKey()); }
  // The line a known-hosts file holds for this server.
  QByteArray KnownHostsLine() const {
    QList<QByteArray> parts = ReadFile(HostPublicKey()).trimmed().split(' ');
    return "[127.0.0.1]:" + QByteArray::number(port_) + " " + parts.value(0) + " " +
           parts.value(1) + "\n";
  }
  void Authorize(const QString& publicKey) {
    QFile file(authorized_);
    file.open(QIODevice::Append);
    file.write(ReadFile(publicKey));
  }
  // Stops (SIGSTOP) or continues every process serving a connection: a
  // server that stops answering in the middle of a transfer.
  void StopSessions() { Signal(SIGSTOP); }
  void ContinueSessions() { Signal(SIGCONT); }

 private:
  void Start(const TestAccount& account) {
    port_ = FreePort();
    QByteArray config =
        "Port " + QByteArray::number(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
        hostKey_.toUtf8() + "\nPidFile " + dir_.filePath("sshd.pid").toUtf8() +
        "\nAuthorizedKeysFile " + authorized_.toUtf8() +
        "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
        "PubkeyAuthentication yes\nUsePAM no\nPermitRootLogin no\nStrictModes no\n"
        "AllowUsers " +
        account.Name().toUtf8() +
        "\nSubsystem sftp internal-sftp\nLogLevel DEBUG1\nUseDNS no\nMaxAuthTries 10\n";
    WriteFile(dir_.filePath("sshd_config"), config);
    QFile::remove(dir_.filePath("sshd.log"));
    process_.start(QStringLiteral("/usr/sbin/sshd"),
                   {"-D", "-f", dir_.filePath("sshd_config"), "-E", dir_.filePath("sshd.log")});
    if (!process_.waitForStarted(10000)) return;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && process_.state() == QProcess::Running) {
      if (Log().contains("Server listening on 127.0.0.1 port")) {
        started_ = true;
        return;
      }
      process_.waitForFinished(50);
    }
    Stop();
  }

  // Every descendant of the server process.
  QList<int> Sessions() const {
    QList<int> found;
    QList<int> parents = {static_cast<int>(process_.processId())};
    while (!parents.isEmpty()) {
      int parent = parents.takeFirst();
      for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        int pid = entry.toInt(&number);
        if (!number) continue;
        QByteArray stat = ReadFile("/proc/" + entry + "/stat");
        int close = stat.lastIndexOf(')');
        QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent) {
          found << pid;
          parents << pid;
        }
      }
    }
    return found;
  }
  void Signal(int signal) {
    if (process_.state() == QProcess::NotRunning) return;
    for (int pid : Sessions()) ::kill(pid, signal);
  }

  QTemporaryDir dir_;
  QString hostKey_;
  QString authorized_;
  QProcess process_;
  int port_ = 0;
  bool started_ = false;
};

// An ssh-agent of the test's own, holding the keys given to Add.
class SshAgent {
 public:
  SshAgent() {
    socket_ = dir_.filePath("agent.sock");
    process_.start(QStringLiteral("/usr/bin/ssh-agent"), {"-D", "-a", socket_});
    process_.waitForStarted(10000);
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(socket_) && t.elapsed() < 10000) process_.waitForFinished(20);
  }
  ~SshAgent() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  const QString& Socket() const { return socket_; }
  bool Add(const QString& key) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SSH_AUTH_SOCK", socket_);
    return RunProgram(QStringLiteral("/usr/bin/ssh-add"), {"-q", key}, {}, nullptr, env) == 0;
  }

 private:
  QTemporaryDir dir_;
  QString socket_;
  QProcess process_;
};

// vsftpd on 127.0.0.1 at a free port serving the local accounts (active and
// passive mode; TLS with `tlsPem` when given), logging each command.
class VsftpServer {
 public:
  explicit VsftpServer(const QString& tlsPem = QString()) {
    if (!dir_.isValid()) return;
    QDir().mkpath(dir_.filePath("empty"));
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) Start(tlsPem);
  }
  ~VsftpServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool Started() const { return started_; }
  int Port() const { return port_; }
  QString Log() const { return QString::fromUtf8(ReadFile(dir_.filePath("vsftpd.log"))); }
  // The commands the server received, in order (FTP command names only).
  QStringList Commands() const {
    QStringList names;
    for (const QString& line : Log().split('\n')) {
      int at = line.indexOf(QLatin1String("FTP command: Client \"127.0.0.1\", \""));
      if (at < 0) continue;
      QString command = line.mid(line.indexOf('"', at + 32) + 1);
      names << command.section(' ', 0, 0).remove('"');
    }
    return names;
  }

 private:
  void Start(const QString& tlsPem) {
    port_ = FreePort();
    QByteArray config =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
        QByteArray::number(port_) +
        "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
        "local_umask=022\npasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
        "pam_service_name=vsftpd\nseccomp_sandbox=NO\nuserlist_enable=NO\n"
        "secure_chroot_dir=" +
        dir_.filePath("empty").toUtf8() +
        "\nvsftpd_log_file=" + dir_.filePath("vsftpd.log").toUtf8() +
        "\nxferlog_enable=YES\nlog_ftp_protocol=YES\ndual_log_enable=NO\nxferlog_std_format=NO\n"
        "pasv_address=127.0.0.1\n";
    if (!tlsPem.isEmpty())
      config += "ssl_enable=YES\nrsa_cert_file=" + tlsPem.toUtf8() +
                "\nrsa_private_key_file=" + tlsPem.toUtf8() +
                "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\n"
                "ssl_ciphers=HIGH\n";
    WriteFile(dir_.filePath("vsftpd.conf"), config);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/sbin/vsftpd"), {dir_.filePath("vsftpd.conf")});
    if (!process_.waitForStarted(10000)) return;
    // Ready once it takes a connection and greets.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && process_.state() == QProcess::Running) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      if (probe.waitForConnected(1000) && probe.waitForReadyRead(2000) &&
          probe.readAll().startsWith("220")) {
        started_ = true;
        return;
      }
      process_.waitForFinished(50);
    }
    process_.kill();
    process_.waitForFinished(5000);
  }

  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace wareloom::testing_servers
