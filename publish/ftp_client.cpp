#include "publish/ftp_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "platform/net_services.h"
#include "publish/passive_reply.h"
#include "publish/service_port.h"

namespace wareloom {
namespace {

using Clock = std::chrono::steady_clock;

// A server that never ends its reply line must not grow the buffer for ever.
constexpr qsizetype kMaxReplyBytes = 64 * 1024;
// The data connection is fed from the file in pieces of this size, so that
// the page is never all in memory and progress is seen while it goes out.
constexpr qint64 kChunkBytes = 256 * 1024;

bool HasLineBreak(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsReplyStart(const QByteArray& line) {
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) &&
         std::isdigit(static_cast<unsigned char>(line[2]));
}

// The first whole reply in `buffer`: a line "ddd text", or lines from
// "ddd-text" up to the line that starts with the same code and a blank.
// Answers where it ends (past its last line break), with its code and
// lines; -1 while it is not all there.
qsizetype ParseReply(const QByteArray& buffer, int& code, QStringList& lines) {
  qsizetype pos = 0;
  code = 0;
  lines.clear();
  for (;;) {
    qsizetype end = buffer.indexOf('\n', pos);
    if (end < 0) return -1;
    QByteArray line = buffer.mid(pos, end - pos);
    if (line.endsWith('\r')) line.chop(1);
    pos = end + 1;
    if (code == 0 && !IsReplyStart(line)) continue;  // noise before a reply
    bool last = false;
    if (code == 0) {
      code = line.left(3).toInt();
      last = line.size() == 3 || line[3] != '-';
    } else {
      last = IsReplyStart(line) && line.left(3).toInt() == code &&
             (line.size() == 3 || line[3] == ' ');
    }
    lines.append(QString::fromUtf8(line));
    if (last) return pos;
  }
}

}  // namespace

bool IsPinnedCertificateError(QSslError::SslError error) {
  switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::HostNameMismatch:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
      return true;
    default:
      return false;
  }
}

// Marks the client busy for one operation and sets its deadline.
class FtpClient::Operation {
 public:
  explicit Operation(FtpClient& client) : client_(client) {
    client_.busy_ = true;
    client_.cancellable_ = true;
    client_.errorText_.clear();
    client_.socketProblem_.clear();
    client_.Progress();
    client_.ticker_->start();
  }
  ~Operation() {
    client_.ticker_->stop();
    client_.busy_ = false;
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  FtpClient& client_;
};

// The active-mode data port: takes the first connection that comes from the
// control connection's server address and turns every other one away.
class FtpClient::DataListener : public QTcpServer {
 public:
  explicit DataListener(const QHostAddress& allowed) : allowed_(allowed) {}

  std::unique_ptr<QSslSocket> TakeConnection() { return std::move(accepted_); }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto socket = std::make_unique<QSslSocket>();
    if (!socket->setSocketDescriptor(descriptor)) return;
    if (taken_ || !socket->peerAddress().isEqual(allowed_, QHostAddress::ConvertV4MappedToIPv4)) {
      socket->abort();
      return;
    }
    taken_ = true;
    accepted_ = std::move(socket);
  }

 private:
  QHostAddress allowed_;
  bool taken_ = false;
  std::unique_ptr<QSslSocket> accepted_;
};

FtpClient::FtpClient(QObject* parent) : QObject(parent), ticker_(new QTimer(this)) {
  // Wakes the wait loop so that a deadline passes even when nothing arrives.
  ticker_->setInterval(100);
}

FtpClient::~FtpClient() = default;

bool FtpClient::SetSettings(const FtpClientSettings& settings) {
  if (busy_) return false;
  settings_ = settings;
  return true;
}

bool FtpClient::Connected() const {
  return control_ != nullptr && control_->state() == QAbstractSocket::ConnectedState;
}

FtpClient::TimePoint FtpClient::Now() const { return now_ ? now_() : Clock::now(); }

void FtpClient::Progress() {
  deadline_ = Now() + std::chrono::seconds(std::max(1, settings_.timeoutSeconds));
}

QString FtpClient::Masked(const QString& text) const {
  // A server that echoes what it was sent must not bring the password into
  // a message.
  QString password = QString::fromUtf8(Bytes(settings_.passWord));
  if (password.size() < 3) return text;
  QString masked = text;
  masked.replace(password, QStringLiteral("********"));
  return masked;
}

bool FtpClient::Fail(const QString& text) {
  errorText_ = Masked(text);
  return false;
}

bool FtpClient::FailAndDrop(const QString& text) {
  Fail(text);
  DropControlConnection();
  return false;
}

bool FtpClient::FailWithReply(const Reply& reply) { return Fail(reply.text); }

void FtpClient::DropControlConnection() {
  loggedIn_ = false;
  tlsActive_ = false;
  received_.clear();
  if (control_ != nullptr) {
    control_->abort();
    control_.reset();
  }
}

template <typename Done>
bool FtpClient::WaitFor(Done done) {
  for (;;) {
    if (done()) return true;
    if (!socketProblem_.isEmpty()) return FailAndDrop(socketProblem_);
    if (cancel_ && cancellable_) return FailAndDrop(QStringLiteral("Upload cancelled"));
    if (Now() >= deadline_) return FailAndDrop(QStringLiteral("426 Timeout"));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

bool FtpClient::ControlBroken() {
  if (Connected()) return false;
  if (socketProblem_.isEmpty()) {
    socketProblem_ =
        control_ == nullptr || control_->error() == QAbstractSocket::RemoteHostClosedError
            ? QStringLiteral("Connection closed by the server")
            : control_->errorString();
  }
  return true;
}

bool FtpClient::TakeReply(Reply& reply) {
  if (control_ != nullptr) received_ += control_->readAll();
  int code = 0;
  QStringList lines;
  const qsizetype end = ParseReply(received_, code, lines);
  if (end >= 0) {
    received_.remove(0, end);
    reply.code = code;
    reply.text = lines.join(QLatin1Char('\n'));
    lastReplyCode_ = code;
    return true;
  }
  if (received_.size() > kMaxReplyBytes)
    socketProblem_ = QStringLiteral("The server's reply is too long");
  return false;
}

bool FtpClient::ReplyWaiting() {
  if (control_ != nullptr) received_ += control_->readAll();
  int code = 0;
  QStringList lines;
  return ParseReply(received_, code, lines) >= 0;
}

bool FtpClient::ReadReply(Reply& reply) {
  return WaitFor([&] {
    if (TakeReply(reply)) return true;
    ControlBroken();
    return false;
  });
}

bool FtpClient::SendCommand(const QByteArray& line) {
  if (!Connected()) return FailAndDrop(QStringLiteral("Not connected"));
  control_->write(line + "\r\n");
  return true;
}

bool FtpClient::Command(const QByteArray& line, Reply& reply) {
  return SendCommand(line) && ReadReply(reply);
}

void FtpClient::CheckCertificate(QSslSocket& socket, const QList<QSslError>& errors) {
  bool pinned = !trusted_.isEmpty() && trusted_.contains(socket.peerCertificate());
  QStringList reasons;
  for (const QSslError& error : errors) {
    if (pinned && IsPinnedCertificateError(error.error())) continue;
    reasons.append(error.errorString());
  }
  reasons.removeDuplicates();
  if (reasons.isEmpty()) {
    socket.ignoreSslErrors();
  } else if (socketProblem_.isEmpty()) {
    socketProblem_ = QStringLiteral("The server's certificate was refused: ") +
                     reasons.join(QStringLiteral("; "));
  }
}

void FtpClient::WatchCertificate(QSslSocket& socket) {
  QSslSocket* s = &socket;
  connect(s, &QSslSocket::sslErrors, this,
          [this, s](const QList<QSslError>& errors) { CheckCertificate(*s, errors); });
}

bool FtpClient::StartTls(QSslSocket& socket) {
  QSslConfiguration config = socket.sslConfiguration();
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Servers may require the data connection to resume the control
  // connection's session (RFC 4217, section 10.2).
  config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
  if (!trusted_.isEmpty()) config.setCaCertificates(trusted_);
  if (&socket != control_.get() && control_ != nullptr)
    config.setSessionTicket(control_->sslConfiguration().sessionTicket());
  socket.setSslConfiguration(config);
  socket.setPeerVerifyName(QString::fromUtf8(Bytes(settings_.hostName)));
  socket.startClientEncryption();
  return WaitFor([&] {
    if (socket.isEncrypted()) return true;
    if (socket.state() == QAbstractSocket::UnconnectedState && socketProblem_.isEmpty())
      socketProblem_ = QStringLiteral("TLS handshake failed: ") + socket.errorString();
    return false;
  });
}

bool FtpClient::OpenControlConnection() {
  int port = ServicePort(settings_.port);
  if (port < 0)
    return Fail(QStringLiteral("Unknown service ") + QString::fromUtf8(Bytes(settings_.port)));
  DropControlConnection();
  control_ = std::make_unique<QSslSocket>();
  WatchCertificate(*control_);
  // PORT can name only an IPv4 address; passive mode may use either.
  control_->connectToHost(
      QString::fromUtf8(Bytes(settings_.hostName)), static_cast<quint16>(port),
      QIODevice::ReadWrite,
      settings_.passiveMode ? QAbstractSocket::AnyIPProtocol : QAbstractSocket::IPv4Protocol);
  return WaitFor([&] {
    if (control_->state() == QAbstractSocket::ConnectedState) return true;
    if (control_->state() == QAbstractSocket::UnconnectedState && socketProblem_.isEmpty())
      socketProblem_ = control_->errorString();
    return false;
  });
}

bool FtpClient::Connect() {
  if (busy_) return Fail(QStringLiteral("Client busy"));
  Operation operation(*this);
  cancel_ = false;
  if (Connected()) return Fail(QStringLiteral("Already connected"));
  if (settings_.hostName.empty()) return Fail(QStringLiteral("Host name is empty"));
  if (settings_.userName.empty()) return Fail(QStringLiteral("User name is empty"));
  if (settings_.passWord.empty()) return Fail(QStringLiteral("Password is empty"));
  // A line break would end the command early and start another one.
  if (HasLineBreak(settings_.hostName) || HasLineBreak(settings_.userName) ||
      HasLineBreak(settings_.passWord))
    return Fail(QStringLiteral("The host name, user name or password holds a line break"));
  trusted_.clear();
  if (settings_.useTls) {
    if (!QSslSocket::supportsSsl())
      return Fail(QStringLiteral("TLS is not available on this system"));
    if (!settings_.trustedCertificate.empty()) {
      QString path = QString::fromUtf8(Bytes(settings_.trustedCertificate));
      trusted_ =
          QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
      if (trusted_.isEmpty())
        return Fail(QStringLiteral("Cannot read the trusted certificate ") + path);
    }
  }
  if (!OpenControlConnection()) return false;

  Reply reply;
  do {
    if (!ReadReply(reply)) return false;
  } while (reply.code == 120);  // "ready in a few minutes": the greeting follows
  if (reply.code != 220) return FailAndDrop(reply.text);

  if (settings_.useTls) {
    if (!Command("AUTH TLS", reply)) return false;
    if (reply.code != 234) return FailWithReply(reply);
    // Whatever came after the 234 came in the clear, before the handshake:
    // a reply put there by the server or anyone on the path would be read as
    // the answer to a command sent over TLS. It ends the login, and TLS
    // starts with nothing buffered.
    if (!received_.isEmpty() || control_->bytesAvailable() > 0)
      return FailAndDrop(QStringLiteral(
          "Reply before TLS: the server sent more after its answer to AUTH TLS, before the "
          "handshake"));
    if (!StartTls(*control_)) return false;
    tlsActive_ = true;
  }
  if (!Command("USER " + Bytes(settings_.userName), reply)) return false;
  if (reply.code == 331 && !Command("PASS " + Bytes(settings_.passWord), reply)) return false;
  if (reply.code != 230) return FailWithReply(reply);
  if (settings_.useTls) {
    if (!Command("PBSZ 0", reply)) return false;
    if (reply.code != 200) return FailWithReply(reply);
    if (!Command("PROT P", reply)) return false;
    if (reply.code != 200) return FailWithReply(reply);
  }
  loggedIn_ = true;
  return true;
}

bool FtpClient::OpenPassiveDataConnection(std::unique_ptr<QSslSocket>& data) {
  Reply reply;
  int port = 0;
  if (!Command("EPSV", reply)) return false;
  if (reply.code == 229) {
    static const QRegularExpression epsv(QStringLiteral("\\((.)\\1\\1(\\d{1,5})\\1\\)"));
    QRegularExpressionMatch m = epsv.match(reply.text);
    if (m.hasMatch()) port = m.captured(2).toInt();
  } else if (reply.code >= 500 && reply.code < 600) {
    // The server does not know EPSV: the older PASV names an address too,
    // which is not used.
    if (!Command("PASV", reply)) return false;
    if (reply.code != 227) return FailWithReply(reply);
    port = PasvReplyPort(reply.text.toStdString());
  } else {
    return FailWithReply(reply);
  }
  if (port < 1 || port > 65535)
    return Fail(QStringLiteral("The server's passive reply names no valid port: ") + reply.text);

  data = std::make_unique<QSslSocket>();
  WatchCertificate(*data);
  data->connectToHost(control_->peerAddress(), static_cast<quint16>(port));
  return WaitFor([&] {
    if (data->state() == QAbstractSocket::ConnectedState) return true;
    if (data->state() == QAbstractSocket::UnconnectedState && socketProblem_.isEmpty())
      socketProblem_ = QStringLiteral("Cannot open the data connection: ") + data->errorString();
    return false;
  });
}

bool FtpClient::SendData(QSslSocket& data, QFile& file, bool& cancelled) {
  const qint64 total = file.size();
  qint64 handed = 0;  // to the socket
  auto report = [&] {
    Progress();
    if (progress_)
      progress_(std::max<qint64>(0, handed - data.bytesToWrite() - data.encryptedBytesToWrite()),
                total);
  };
  connect(&data, &QSslSocket::bytesWritten, this, report);
  connect(&data, &QSslSocket::encryptedBytesWritten, this, report);
  QByteArray chunk;
  bool atEnd = false;
  bool closedEarly = false;
  QString readError;
  auto drained = [&] { return data.bytesToWrite() == 0 && data.encryptedBytesToWrite() == 0; };
  if (!WaitFor([&] {
        if (cancel_) {
          // The transfer ends here; what follows is the clean-up.
          cancel_ = false;
          cancelled = true;
          return true;
        }
        if (data.state() != QAbstractSocket::ConnectedState) {
          closedEarly = true;
          return true;
        }
        while (!atEnd && data.bytesToWrite() < kChunkBytes) {
          chunk = file.read(kChunkBytes);
          if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
              readError = file.errorString();
              return true;
            }
            atEnd = true;
            break;
          }
          if (data.write(chunk) != chunk.size()) {
            closedEarly = true;
            return true;
          }
          handed += chunk.size();
        }
        return atEnd && drained();
      }))
    return false;
  if (cancelled || !readError.isEmpty()) {
    // The server takes the cut connection for the end of the file and
    // answers; that answer is read so that the next command gets its own.
    data.abort();
    Reply reply;
    if (!ReadReply(reply)) return false;
    if (cancelled) return Fail(QStringLiteral("Upload cancelled"));
    return Fail(QStringLiteral("Cannot read ") + file.fileName() + QStringLiteral(": ") +
                readError);
  }
  if (!closedEarly) return EndDataConnection(data);
  // The server closed the data connection before the whole file was sent:
  // its reply says why.
  Reply reply;
  if (!ReadReply(reply)) return false;
  if (reply.code >= 400) return FailWithReply(reply);
  return Fail(QStringLiteral("The data connection closed before the whole file was sent"));
}

bool FtpClient::EndDataConnection(QSslSocket& data) {
  // The end of the data connection marks the end of the file. Closing a
  // socket while bytes from the server are still unread makes the system
  // reset the connection instead of ending it, and drop whatever of the file
  // has not left yet; the server then reports a failed transfer. A TLS 1.3
  // server does send after the handshake (its session tickets), at a moment
  // of its own. So only the sending side ends here (TLS close_notify, then
  // the end of the TCP stream), and what the server still sends is read and
  // dropped until it closes its side or answers the transfer.
  //
  // Qt closes the socket as soon as its side of TLS is closed: a second
  // descriptor, taken over by `rest`, keeps the connection open past that.
  QTcpSocket rest;
  const int kept = platform::DuplicateSocket(static_cast<int>(data.socketDescriptor()));
  if (kept >= 0 && !rest.setSocketDescriptor(kept)) platform::CloseSocket(kept);
  data.disconnectFromHost();
  if (!WaitFor([&] { return data.state() == QAbstractSocket::UnconnectedState; })) return false;
  // Without a second descriptor the socket is closed already: the server's
  // reply tells whether the file arrived whole.
  if (rest.state() != QAbstractSocket::ConnectedState) return true;
  platform::ShutdownSocketSending(static_cast<int>(rest.socketDescriptor()));
  return WaitFor([&] {
    rest.readAll();
    return rest.state() != QAbstractSocket::ConnectedState || !Connected() || ReplyWaiting();
  });
}

void FtpClient::RemoveQuietly(const std::string& name) {
  if (!Connected()) return;
  const QString why = errorText_;
  Reply reply;
  Command("DELE " + Bytes(name), reply);
  errorText_ = why;
}

bool FtpClient::PutFile(QFile& file, const std::string& name, bool& cancelled) {
  Reply reply;
  std::unique_ptr<QSslSocket> data;
  std::unique_ptr<DataListener> listener;
  if (settings_.passiveMode) {
    if (!OpenPassiveDataConnection(data)) return false;
  } else {
    QHostAddress local = control_->localAddress();
    bool isV4 = false;
    quint32 v4 = local.toIPv4Address(&isV4);
    if (!isV4) return Fail(QStringLiteral("Active mode needs an IPv4 connection"));
    listener = std::make_unique<DataListener>(control_->peerAddress());
    if (!listener->listen(QHostAddress(v4), 0))
      return Fail(QStringLiteral("Cannot open the data port: ") + listener->errorString());
    if (!Command("PORT " + Bytes(PortArgument(v4, listener->serverPort())), reply)) return false;
    if (reply.code != 200) return FailWithReply(reply);
  }

  if (!Command("STOR " + Bytes(name), reply)) return false;
  if (reply.code != 125 && reply.code != 150) return FailWithReply(reply);

  if (!settings_.passiveMode) {
    Reply early;
    bool replied = false;
    if (!WaitFor([&] {
          data = listener->TakeConnection();
          if (data != nullptr) return true;
          if (TakeReply(early)) return replied = true;
          ControlBroken();
          return false;
        }))
      return false;
    listener->close();
    if (replied) return FailWithReply(early);  // the server could not connect
    WatchCertificate(*data);
  }
  if (tlsActive_ && !StartTls(*data)) return false;
  if (!SendData(*data, file, cancelled)) return false;
  data.reset();

  if (!ReadReply(reply)) return false;
  if (reply.code != 226 && reply.code != 250) return FailWithReply(reply);
  return true;
}

bool FtpClient::Put() {
  if (busy_) return Fail(QStringLiteral("Client busy"));
  Operation operation(*this);
  if (!Connected() || !loggedIn_) return Fail(QStringLiteral("Not connected"));
  if (HasLineBreak(settings_.hostFileName))
    return Fail(QStringLiteral("The remote file name holds a line break"));

  QString localName = QString::fromUtf8(Bytes(settings_.localFileName));
  QFile file(localName);
  if (!file.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("Cannot open ") + localName + QStringLiteral(": ") +
                file.errorString());
  if (cancel_) return Fail(QStringLiteral("Upload cancelled"));

  bool cancelled = false;
  if (!settings_.safeReplace) return PutFile(file, settings_.hostFileName, cancelled);

  // The page goes up beside the old one, and replaces it only once the
  // server holds all of it: a visitor sees the old page or the new one.
  Reply reply;
  if (!Command("TYPE I", reply)) return false;
  if (reply.code != 200) return FailWithReply(reply);
  const std::string temp = TemporaryNameFor(settings_.hostFileName);
  if (!PutFile(file, temp, cancelled)) {
    RemoveQuietly(temp);
    return false;
  }
  // The whole page is on the server: too late to cancel, it replaces the old.
  cancellable_ = false;
  if (!Command("SIZE " + Bytes(temp), reply)) return false;
  bool number = false;
  const qint64 held = reply.code == 213 ? reply.text.mid(4).trimmed().toLongLong(&number) : -1;
  if (!number || held != file.size()) {
    const QString why =
        reply.code != 213
            ? QStringLiteral("The server cannot tell the size of the uploaded file (") +
                  reply.text + QStringLiteral("), so the page online was not replaced")
            : QStringLiteral("The server holds ") + QString::number(held) +
                  QStringLiteral(" bytes of the ") + QString::number(file.size()) +
                  QStringLiteral(" sent, so the page online was not replaced");
    Fail(why);
    RemoveQuietly(temp);
    return false;
  }
  if (!Command("RNFR " + Bytes(temp), reply)) return false;
  if (reply.code == 350 && !Command("RNTO " + Bytes(settings_.hostFileName), reply)) return false;
  if (reply.code != 250) {
    FailWithReply(reply);
    RemoveQuietly(temp);
    return false;
  }
  return true;
}

bool FtpClient::Quit() {
  if (busy_) return Fail(QStringLiteral("Client busy"));
  Operation operation(*this);
  if (!Connected()) {
    DropControlConnection();
    return Fail(QStringLiteral("Not connected"));
  }
  Reply reply;
  bool ok = Command("QUIT", reply) && (reply.code == 221 || FailWithReply(reply));
  if (control_ != nullptr) {
    control_->disconnectFromHost();
    WaitFor([&] {
      return control_ == nullptr || control_->state() == QAbstractSocket::UnconnectedState;
    });
  }
  DropControlConnection();
  if (ok) errorText_.clear();
  return ok;
}

}  // namespace wareloom
