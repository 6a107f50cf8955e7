#include "publish/sftp_client.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/net_services.h"
#include "publish/ftp_settings.h"
#include "publish/known_hosts_file.h"
#include "publish/sftp_packets.h"

namespace wareloom {
namespace {

using Clock = std::chrono::steady_clock;

// The page goes out in writes of this size, this many at a time before the
// first answer is read, as OpenSSH's sftp does (its limits are 255 KiB a
// write, 64 at a time).
constexpr uint32_t kWriteBytes = 64 * 1024;
constexpr size_t kWritesInFlight = 32;

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

void StartLibssh() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = '\0';
  secret.clear();
}

}  // namespace

// One connection: libssh's objects, and what the worker and the waiting
// thread share while a step runs (the atomics).
struct SftpClient::Session {
  ssh_session ssh = nullptr;
  ssh_key key = nullptr;
  ssh_channel channel = nullptr;
  bool keyNeedsAgent = false;  // an encrypted key file, no one to ask
  bool useAgent = false;
  std::string password;
  std::string keyFile;
  std::atomic<int> fd{-1};
  std::atomic<uint64_t> ticks{0};
  std::atomic<int64_t> sent{0};
  std::atomic<int64_t> total{0};
  std::atomic<bool>* cancel = nullptr;
  std::function<void()> wake;
  std::string error;
  HostKeyFacts facts;
  std::string knownHostsLine;
  bool loggedIn = false;
  uint32_t lastId = 0;  // of the last SFTP request
  ssh_callbacks_struct callbacks{};

  ~Session() {
    Wipe(password);
    if (channel != nullptr) ssh_channel_free(channel);
    if (key != nullptr) ssh_key_free(key);
    if (ssh != nullptr) {
      if (ssh_is_connected(ssh)) ssh_disconnect(ssh);
      ssh_free(ssh);
    }
  }
  void Progress() {
    ++ticks;
    if (wake) wake();
  }
  bool Fail(const std::string& text) {
    error = text;
    return false;
  }
  bool SshFail(const std::string& what) { return Fail(what + ssh_get_error(ssh)); }
  bool Cancelled() const { return cancel != nullptr && cancel->load(); }
};

// Marks the client busy for one operation.
class SftpClient::Operation {
 public:
  explicit Operation(SftpClient& client) : client_(client) {
    client_.busy_ = true;
    client_.errorText_.clear();
  }
  ~Operation() { client_.busy_ = false; }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  SftpClient& client_;
};

namespace {

// ---- the SFTP channel: whole packets out and in ------------------------

bool SendBytes(ssh_channel channel, const char* data, size_t size) {
  while (size > 0) {
    int n =
        ssh_channel_write(channel, data, static_cast<uint32_t>(std::min<size_t>(size, 1 << 20)));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadBytes(ssh_channel channel, char* out, size_t size) {
  while (size > 0) {
    int n = ssh_channel_read(channel, out, static_cast<uint32_t>(size), 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// ---- the steps, each run on the worker thread ----------------------------

using Session = SftpClient::Session;

bool Send(Session& s, const sftp::Bytes& packet) {
  if (SendBytes(s.channel, packet.data(), packet.size())) return true;
  return s.SshFail("The connection broke while sending: ");
}

bool Receive(Session& s, sftp::Packet& packet) {
  char head[5];
  if (!ReadBytes(s.channel, head, 4))
    return s.ssh != nullptr && ssh_get_error_code(s.ssh) != SSH_NO_ERROR
               ? s.SshFail("The connection broke while reading: ")
               : s.Fail("The server closed the SFTP channel");
  uint32_t length = sftp::PacketLength(std::string_view(head, 4));
  if (length < 1 || length > sftp::kMaxPacket)
    return s.Fail("The server sent a damaged SFTP reply");
  std::string body(length, '\0');
  if (!ReadBytes(s.channel, body.data(), length))
    return s.SshFail("The connection broke while reading: ");
  packet.type = static_cast<uint8_t>(body[0]);
  packet.body = body.substr(1);
  return true;
}

using Request = std::function<sftp::Bytes(uint32_t id)>;

// Sends the request `make` builds with the next id and reads its answer,
// which must carry that id.
bool Ask(Session& s, const Request& make, sftp::Packet& reply) {
  const uint32_t id = ++s.lastId;
  if (!Send(s, make(id)) || !Receive(s, reply)) return false;
  if (sftp::ReplyId(reply) != id) return s.Fail("The server answered another SFTP request");
  s.Progress();
  return true;
}

// An answer that must be a status: true for OK, else the server's reason.
bool AskStatus(Session& s, const Request& make, std::string* reason) {
  sftp::Packet reply;
  if (!Ask(s, make, reply)) {
    *reason = s.error;
    return false;
  }
  std::optional<sftp::Status> status = sftp::ParseStatus(reply);
  if (!status) {
    *reason = "The server sent a damaged SFTP reply";
    return false;
  }
  if (status->code == sftp::kOk) return true;
  *reason = sftp::StatusText(*status);
  return false;
}

void StatusOfConnect(void* userdata, float) {
  auto* s = static_cast<Session*>(userdata);
  int fd = ssh_get_fd(s->ssh);
  if (fd >= 0) s->fd = fd;
  s->Progress();
}

std::string KeyFingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return {};
  std::string text = Sha256Fingerprint(hash, length);
  ssh_clean_pubkey_hash(&hash);
  return text;
}

std::string KeyType(ssh_key key) {
  const char* name = ssh_key_type_to_char(ssh_key_type(key));
  return name != nullptr ? name : "unknown";
}

// The key recorded for the host, for a warning that names it: the first
// entry of either file for this host (and port) in the server's key type,
// else the first of any type.
void FindKnownKey(const SftpClientSettings& settings, unsigned int port, HostKeyFacts& facts) {
  const std::string host =
      port == 22 ? settings.hostName : "[" + settings.hostName + "]:" + std::to_string(port);
  for (const std::string& name : {settings.ownKnownHosts, settings.userKnownHosts}) {
    QFile file(QString::fromUtf8(name.c_str()));
    if (!file.open(QIODevice::ReadOnly)) continue;
    while (!file.atEnd()) {
      const QByteArray line = file.readLine().trimmed();
      if (line.isEmpty() || line.startsWith('#')) continue;
      ssh_knownhosts_entry* entry = nullptr;
      if (ssh_known_hosts_parse_line(host.c_str(), line.constData(), &entry) == SSH_OK &&
          entry != nullptr && entry->publickey != nullptr) {
        const std::string type = KeyType(entry->publickey);
        if (facts.knownType.empty() || (type == facts.keyType && facts.knownType != type)) {
          facts.knownType = type;
          facts.knownFingerprint = KeyFingerprint(entry->publickey);
        }
      }
      if (entry != nullptr) ssh_knownhosts_entry_free(entry);
    }
  }
}

bool ConnectStep(Session& s, const SftpClientSettings& settings) {
  s.ssh = ssh_new();
  if (s.ssh == nullptr) return s.Fail("Cannot start an SSH session");
  int verbosity = SSH_LOG_NOLOG;
  long timeout = std::max(1, settings.timeoutSeconds);
  unsigned int port = static_cast<unsigned int>(settings.port > 0 ? settings.port : 22);
  bool no = false;
  ssh_options_set(s.ssh, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  // The settings alone name the server: ~/.ssh/config does not change them.
  ssh_options_set(s.ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s.ssh, SSH_OPTIONS_HOST, settings.hostName.c_str());
  ssh_options_set(s.ssh, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s.ssh, SSH_OPTIONS_USER, settings.userName.c_str());
  ssh_options_set(s.ssh, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(s.ssh, SSH_OPTIONS_KNOWNHOSTS, settings.ownKnownHosts.c_str());
  ssh_options_set(s.ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, settings.userKnownHosts.c_str());
  s.callbacks.userdata = &s;
  s.callbacks.connect_status_function = StatusOfConnect;
  ssh_callbacks_init(&s.callbacks);
  ssh_set_callbacks(s.ssh, &s.callbacks);
  if (ssh_connect(s.ssh) != SSH_OK) return s.Fail(ssh_get_error(s.ssh));
  s.fd = ssh_get_fd(s.ssh);
  s.Progress();

  ssh_key server = nullptr;
  if (ssh_get_server_publickey(s.ssh, &server) != SSH_OK)
    return s.Fail("The server showed no host key");
  HostKeyFacts& facts = s.facts;
  facts.host = settings.hostName + (port == 22 ? "" : ":" + std::to_string(port));
  facts.keyType = KeyType(server);
  facts.fingerprint = KeyFingerprint(server);
  ssh_key_free(server);
  ssh_knownhosts_entry* entry = nullptr;
  switch (ssh_session_get_known_hosts_entry(s.ssh, &entry)) {
    case SSH_KNOWN_HOSTS_OK:
      facts.state = KnownHostState::kKnown;
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
      facts.state = KnownHostState::kChanged;
      break;
    case SSH_KNOWN_HOSTS_OTHER:
      facts.state = KnownHostState::kOtherType;
      break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      facts.state = KnownHostState::kUnknown;
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      facts.state = KnownHostState::kError;
      facts.problem = ssh_get_error(s.ssh);
      break;
  }
  if (entry != nullptr) ssh_knownhosts_entry_free(entry);
  if (facts.state == KnownHostState::kChanged || facts.state == KnownHostState::kOtherType)
    FindKnownKey(settings, port, facts);
  char* line = nullptr;
  if (facts.state == KnownHostState::kUnknown &&
      ssh_session_export_known_hosts_entry(s.ssh, &line) == SSH_OK && line != nullptr) {
    s.knownHostsLine = line;
    ssh_string_free_char(line);
  }
  return true;
}

// Answers the keyboard-interactive questions with the password: the one
// question a password login asks, and none.
int KeyboardInteractive(Session& s) {
  int rc = ssh_userauth_kbdint(s.ssh, nullptr, nullptr);
  for (int round = 0; rc == SSH_AUTH_INFO && round < 4; ++round) {
    int prompts = ssh_userauth_kbdint_getnprompts(s.ssh);
    if (prompts > 1) return SSH_AUTH_DENIED;
    if (prompts == 1) {
      char echo = 0;
      ssh_userauth_kbdint_getprompt(s.ssh, 0, &echo);
      if (echo) return SSH_AUTH_DENIED;  // not a password question
      if (ssh_userauth_kbdint_setanswer(s.ssh, 0, s.password.c_str()) < 0) return SSH_AUTH_ERROR;
    }
    rc = ssh_userauth_kbdint(s.ssh, nullptr, nullptr);
  }
  return rc;
}

bool LoginStep(Session& s) {
  int rc = ssh_userauth_none(s.ssh, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return s.loggedIn = true;
  if (rc == SSH_AUTH_ERROR) return s.Fail(ssh_get_error(s.ssh));
  s.Progress();
  const int methods = ssh_userauth_list(s.ssh, nullptr);
  std::string tried;
  auto attempt = [&](const char* what, int result) {
    s.Progress();
    if (result == SSH_AUTH_SUCCESS) return true;
    tried += tried.empty() ? what : std::string(", ") + what;
    return false;
  };
  if (s.key != nullptr && (methods & SSH_AUTH_METHOD_PUBLICKEY) &&
      attempt("the key file", ssh_userauth_publickey(s.ssh, nullptr, s.key)))
    return s.loggedIn = true;
  if (!ssh_is_connected(s.ssh)) return s.Fail(ssh_get_error(s.ssh));
  if (s.useAgent && (methods & SSH_AUTH_METHOD_PUBLICKEY) &&
      attempt("ssh-agent", ssh_userauth_agent(s.ssh, nullptr)))
    return s.loggedIn = true;
  if (!ssh_is_connected(s.ssh)) return s.Fail(ssh_get_error(s.ssh));
  if (!s.password.empty()) {
    if ((methods & SSH_AUTH_METHOD_PASSWORD) &&
        attempt("the password", ssh_userauth_password(s.ssh, nullptr, s.password.c_str())))
      return s.loggedIn = true;
    else if (!(methods & SSH_AUTH_METHOD_PASSWORD) && (methods & SSH_AUTH_METHOD_INTERACTIVE) &&
             attempt("the password", KeyboardInteractive(s)))
      return s.loggedIn = true;
  }
  std::string message = tried.empty()
                            ? "Access denied: nothing to log in with that the server takes (set a "
                              "password, a key file or ssh-agent)"
                            : "Access denied: the server refused " + tried;
  if (s.keyNeedsAgent)
    message += ". The key file " + s.keyFile +
               " is protected by a passphrase: add it to ssh-agent (ssh-add) to use it here";
  return s.Fail(message);
}

// After a failure past the opening of the temporary file: closes it and
// removes it, so that nothing of the failed upload stays on the server.
void RemoveTemporary(Session& s, const std::string* handle, const std::string& temp) {
  std::string ignored;
  if (handle != nullptr)
    AskStatus(
        s, [&](uint32_t n) { return sftp::ClosePacket(n, *handle); }, &ignored);
  AskStatus(
      s, [&](uint32_t n) { return sftp::RemovePacket(n, temp); }, &ignored);
}

bool PutStep(Session& s, const SftpClientSettings& settings) {
  QFile file(QString::fromUtf8(settings.localFileName.c_str()));
  if (!file.open(QIODevice::ReadOnly))
    return s.Fail("Cannot open " + settings.localFileName + ": " +
                  file.errorString().toStdString());
  s.total = file.size();
  s.sent = 0;

  s.channel = ssh_channel_new(s.ssh);
  if (s.channel == nullptr || ssh_channel_open_session(s.channel) != SSH_OK)
    return s.SshFail("Cannot open an SSH channel: ");
  if (ssh_channel_request_subsystem(s.channel, "sftp") != SSH_OK)
    return s.SshFail("The server offers no SFTP: ");
  s.Progress();
  sftp::Packet reply;
  if (!Send(s, sftp::InitPacket()) || !Receive(s, reply)) return false;
  std::optional<sftp::Version> version = sftp::ParseVersion(reply);
  if (!version) return s.Fail("The server's SFTP does not start as SFTP does");
  s.Progress();

  const std::string target = settings.hostFileName;
  const std::string temp = TemporaryNameFor(target);
  if (!Ask(
          s, [&](uint32_t n) { return sftp::OpenForWritingPacket(n, temp, 0644); }, reply))
    return false;
  std::optional<sftp::Handle> opened = sftp::ParseHandle(reply);
  if (!opened) {
    std::optional<sftp::Status> status = sftp::ParseStatus(reply);
    return s.Fail("Cannot create " + temp + ": " +
                  (status ? sftp::StatusText(*status) : std::string("damaged reply")));
  }
  const std::string handle = opened->handle;

  // The writes go out ahead of their answers; each answer says how much of
  // the page the server has taken.
  std::deque<std::pair<uint32_t, uint32_t>> inFlight;  // id, length
  uint64_t offset = 0;
  bool atEnd = false;
  std::string failure;
  std::string buffer(kWriteBytes, '\0');
  while (failure.empty() && (!atEnd || !inFlight.empty())) {
    while (!atEnd && inFlight.size() < kWritesInFlight && !s.Cancelled()) {
      qint64 n = file.read(buffer.data(), kWriteBytes);
      if (n < 0) {
        failure = "Cannot read " + settings.localFileName + ": " + file.errorString().toStdString();
        break;
      }
      if (n == 0) {
        atEnd = true;
        break;
      }
      const uint32_t length = static_cast<uint32_t>(n);
      const uint32_t id = ++s.lastId;
      std::string packet = sftp::WritePacketHead(id, handle, offset, length);
      packet.append(buffer.data(), length);
      if (!Send(s, packet)) return false;  // the connection is gone: nothing to clean up with
      inFlight.emplace_back(id, length);
      offset += length;
    }
    if (s.Cancelled() && failure.empty()) failure = "Upload cancelled";
    if (inFlight.empty()) continue;
    if (!Receive(s, reply)) return false;
    std::optional<sftp::Status> status = sftp::ParseStatus(reply);
    if (!status || status->id != inFlight.front().first) {
      failure = "The server answered another SFTP request";
      break;
    }
    if (status->code != sftp::kOk) {
      if (failure.empty()) failure = "Cannot write " + temp + ": " + sftp::StatusText(*status);
    } else {
      s.sent += inFlight.front().second;
      s.Progress();
    }
    inFlight.pop_front();
    if (!failure.empty()) {
      // The answers still owed are read, so that the requests that follow
      // are answered in turn.
      while (!inFlight.empty()) {
        if (!Receive(s, reply)) return false;
        inFlight.pop_front();
      }
    }
  }
  if (!failure.empty()) {
    RemoveTemporary(s, &handle, temp);
    return s.Fail(failure);
  }
  std::string reason;
  if (!AskStatus(
          s, [&](uint32_t n) { return sftp::ClosePacket(n, handle); }, &reason)) {
    RemoveTemporary(s, nullptr, temp);
    return s.Fail("Cannot finish " + temp + ": " + reason);
  }
  // The server must hold the whole page before it replaces the old one.
  if (!Ask(
          s, [&](uint32_t n) { return sftp::StatPacket(n, temp); }, reply))
    return false;
  std::optional<sftp::Attributes> attributes = sftp::ParseAttributes(reply);
  if (!attributes || attributes->size != offset) {
    RemoveTemporary(s, nullptr, temp);
    return s.Fail("The server holds " +
                  (attributes && attributes->size ? std::to_string(*attributes->size)
                                                  : std::string("an unknown number of")) +
                  " bytes of the " + std::to_string(offset) +
                  " sent, so the page online was not replaced");
  }
  if (s.Cancelled()) {
    RemoveTemporary(s, nullptr, temp);
    return s.Fail("Upload cancelled");
  }
  bool renamed = false;
  if (version->Offers(sftp::kPosixRename, "1")) {
    renamed = AskStatus(
        s, [&](uint32_t n) { return sftp::PosixRenamePacket(n, temp, target); }, &reason);
  } else {
    // Plain SFTP renames only onto a free name: the old page goes first,
    // and for that moment the site has none (never half of one).
    renamed = AskStatus(
        s, [&](uint32_t n) { return sftp::RenamePacket(n, temp, target); }, &reason);
    if (!renamed) {
      std::string ignored;
      AskStatus(
          s, [&](uint32_t n) { return sftp::RemovePacket(n, target); }, &ignored);
      renamed = AskStatus(
          s, [&](uint32_t n) { return sftp::RenamePacket(n, temp, target); }, &reason);
    }
  }
  if (!renamed) {
    RemoveTemporary(s, nullptr, temp);
    return s.Fail("Cannot rename " + temp + " to " + target + ": " + reason);
  }
  ssh_channel_send_eof(s.channel);
  ssh_channel_close(s.channel);
  ssh_channel_free(s.channel);
  s.channel = nullptr;
  return true;
}

}  // namespace

SftpClient::SftpClient(QObject* parent) : QObject(parent) { StartLibssh(); }

SftpClient::~SftpClient() = default;

bool SftpClient::SetSettings(const SftpClientSettings& settings) {
  if (busy_) return false;
  settings_ = settings;
  return true;
}

bool SftpClient::Connected() const {
  return session_ != nullptr && session_->ssh != nullptr && ssh_is_connected(session_->ssh);
}

SftpClient::TimePoint SftpClient::Now() const { return now_ ? now_() : Clock::now(); }

bool SftpClient::Fail(const QString& text) {
  QString masked = text;
  for (const std::string* secret : {&settings_.passWord}) {
    if (secret->size() >= 3) masked.replace(Text(*secret), QStringLiteral("********"));
  }
  errorText_ = masked;
  return false;
}

void SftpClient::Wake() {
  if (!wakePending_.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { wakePending_ = false; }, Qt::QueuedConnection);
}

void SftpClient::Drop() { session_.reset(); }

bool SftpClient::Run(const Job& job, bool cancellable) {
  Session& s = *session_;
  const auto timeout = std::chrono::seconds(std::max(1, settings_.timeoutSeconds));
  TimePoint deadline = Now() + timeout;
  uint64_t seen = s.ticks;
  int64_t shown = -1;
  std::atomic<bool> done{false};
  bool ok = false;
  QString stopped;
  QTimer ticker;  // wakes the loop so that the deadline passes when nothing comes
  ticker.start(100);
  auto report = [&] {
    const int64_t sent = s.sent;
    if (progress_ && s.total > 0 && sent != shown) {
      shown = sent;
      progress_(sent, s.total);
    }
  };
  std::thread worker([&] {
    ok = job(s);
    done = true;
    Wake();
  });
  while (!done) {
    if (stopped.isEmpty()) {
      const uint64_t ticks = s.ticks;
      if (ticks != seen) {
        seen = ticks;
        deadline = Now() + timeout;
        report();
      }
      if (!cancellable && cancel_) stopped = QStringLiteral("Upload cancelled");
      if (stopped.isEmpty() && Now() >= deadline) stopped = QStringLiteral("426 Timeout");
      // The step cannot go on: its connection is cut, so that the worker
      // returns from whatever libssh waits for.
      if (!stopped.isEmpty()) platform::ShutdownSocket(s.fd);
    }
    if (!done)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  worker.join();
  report();
  if (!stopped.isEmpty()) {
    Drop();
    return Fail(stopped);
  }
  if (!ok) {
    const QString reason = Text(s.error);
    if (!Connected()) Drop();
    return Fail(reason);
  }
  return true;
}

bool SftpClient::PrepareKey(Session& s) {
  if (settings_.keyFile.empty()) return true;
  const QString path = Text(settings_.keyFile);
  s.keyFile = settings_.keyFile;
  QFileInfo info(path);
  if (!info.isFile()) return Fail(QStringLiteral("Cannot read the key file ") + path);
  const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  if (info.permissions() & open)
    return Fail(QStringLiteral("The key file ") + path +
                QStringLiteral(" may be read by others, so it is not used: make it readable by "
                               "you only (chmod 600 ") +
                path + QStringLiteral(")"));
  struct Asked {
    bool asked = false;
  } asked;
  auto noPassphrase = [](const char*, char*, size_t, int, int, void* userdata) {
    static_cast<Asked*>(userdata)->asked = true;
    return -1;
  };
  ssh_key key = nullptr;
  const QByteArray file = QFile::encodeName(path);
  if (ssh_pki_import_privkey_file(file.constData(), nullptr, noPassphrase, &asked, &key) ==
      SSH_OK) {
    s.key = key;
    return true;
  }
  if (!asked.asked)
    return Fail(QStringLiteral("The key file ") + path +
                QStringLiteral(" holds no private key in a form that can be read"));
  if (!passphrase_) {
    s.keyNeedsAgent = true;  // the agent may hold it
    return true;
  }
  std::optional<std::string> passphrase = passphrase_(settings_.keyFile);
  if (!passphrase) return Fail(QStringLiteral("Upload cancelled"));
  const int rc =
      ssh_pki_import_privkey_file(file.constData(), passphrase->c_str(), nullptr, nullptr, &key);
  Wipe(*passphrase);
  if (rc != SSH_OK)
    return Fail(QStringLiteral("The passphrase does not open the key file ") + path);
  s.key = key;
  return true;
}

bool SftpClient::Connect() {
  if (busy_) return Fail(QStringLiteral("Client busy"));
  Operation operation(*this);
  cancel_ = false;
  if (Connected()) return Fail(QStringLiteral("Already connected"));
  if (settings_.hostName.empty()) return Fail(QStringLiteral("Host name is empty"));
  if (settings_.userName.empty()) return Fail(QStringLiteral("User name is empty"));
  Drop();
  session_ = std::make_unique<Session>();
  Session& s = *session_;
  s.cancel = &cancel_;
  s.wake = [this] { Wake(); };
  s.password = settings_.passWord;
  s.useAgent = !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK");
  if (!PrepareKey(s)) {
    Drop();
    return false;
  }
  const SftpClientSettings settings = settings_;
  if (!Run([&settings](Session& x) { return ConnectStep(x, settings); }, false)) return false;

  const HostKeyDecision decision =
      DecideHostKey(s.facts, settings_.trustedHostKey, ask_, settings_.ownKnownHosts);
  if (decision.verdict == HostKeyVerdict::kRefuse) {
    Drop();
    return Fail(Text(decision.message));
  }
  if (cancel_) {
    Drop();
    return Fail(QStringLiteral("Upload cancelled"));
  }
  if (decision.verdict == HostKeyVerdict::kRecordAndGoOn) {
    QString problem = RecordKnownHost(Text(settings_.ownKnownHosts), Text(s.knownHostsLine));
    if (!problem.isEmpty()) {
      Drop();
      return Fail(problem);
    }
  }
  return Run([](Session& x) { return LoginStep(x); }, false);
}

bool SftpClient::Put() {
  if (busy_) return Fail(QStringLiteral("Client busy"));
  Operation operation(*this);
  if (!Connected() || !session_->loggedIn) return Fail(QStringLiteral("Not connected"));
  if (cancel_) return Fail(QStringLiteral("Upload cancelled"));
  const SftpClientSettings settings = settings_;
  return Run([&settings](Session& x) { return PutStep(x, settings); }, true);
}

bool SftpClient::Quit() {
  if (busy_) return Fail(QStringLiteral("Client busy"));
  Operation operation(*this);
  if (!Connected()) {
    Drop();
    return Fail(QStringLiteral("Not connected"));
  }
  Run(
      [](Session& x) {
        // ssh_disconnect frees the session's channels itself.
        if (x.channel != nullptr) ssh_channel_free(x.channel);
        x.channel = nullptr;
        ssh_disconnect(x.ssh);
        return true;
      },
      false);
  Drop();
  return true;
}

}  // namespace wareloom
