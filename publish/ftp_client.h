// FtpClient: the upload's FTP client (RFC 959), a small client on Qt Network
// with three operations: Connect (USER, and PASS only when the server asks
// for it with 331), Put (PORT in active mode, or EPSV/PASV when passive mode
// is on, then STOR) and Quit (QUIT). It sends no other command; with "use TLS"
// on it adds AUTH TLS after the greeting and PBSZ 0, PROT P after the login
// (explicit FTPS, RFC 4217); bytes that follow the 234 answer to AUTH TLS
// before the handshake end the login, since they did not come over TLS.
// With "safe replace" on, Put sends TYPE I, stores the page under
// TemporaryNameFor(the file name), checks its SIZE and renames it over the
// page with RNFR and RNTO; a failure or Cancel() after the STOR removes the
// temporary file with DELE, so the page online stays whole. The end of the
// page is marked by ending the sending side of the data connection (after
// TLS close_notify); what the server still sends on it is read until it
// closes its side or answers, so that the connection is never reset.
//
// Each operation runs to its end before it returns and answers whether it
// succeeded; a failure leaves its reason in ErrorText() (the server's reply,
// or the client's own text such as "426 Timeout"). While an operation waits
// it keeps the event loop turning, so other events run inside it; an
// operation started meanwhile (a second upload) fails at once with "Client
// busy". One operation may wait at most Timeout seconds without progress: the
// deadline is set when it starts and moved ahead at every progress of the
// data transfer.
//
// The password is held in memory only: it is never logged, and ErrorText()
// never holds it. An active-mode data connection is accepted only from the
// control connection's server address; a passive-mode data connection goes
// only to that address, whatever address the server names.
//
// REQUIRES: a QCoreApplication; the user-interface thread only. The client
// must not be destroyed while an operation runs.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "publish/ftp_settings.h"

class QFile;
class QSslSocket;
class QTcpServer;
class QTimer;

namespace wareloom {

class FtpClient : public QObject {
  Q_OBJECT

 public:
  explicit FtpClient(QObject* parent = nullptr);
  ~FtpClient() override;

  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // The values used by the next operations. Refused (false, nothing changed)
  // while an operation runs, so that a second upload cannot change the
  // values of the one under way.
  bool SetSettings(const FtpClientSettings& settings);
  const FtpClientSettings& Settings() const { return settings_; }

  bool Connect();
  bool Put();
  bool Quit();
  // Asks the operation under way to end ("Upload cancelled"); safe from the
  // event loop inside it.
  void Cancel() { cancel_ = true; }
  // Told of the bytes of the page sent, of the total, while Put runs.
  void SetProgressHandler(std::function<void(int64_t sent, int64_t total)> handler) {
    progress_ = std::move(handler);
  }

  bool Busy() const { return busy_; }
  // The control connection is open (logged in or not).
  bool Connected() const;
  bool LoggedIn() const { return loggedIn_; }

  // The reason of the last failure (read it after an operation answered
  // false).
  const QString& ErrorText() const { return errorText_; }
  // The code of the last reply the server gave; 0 when none.
  int LastReplyCode() const { return lastReplyCode_; }

  using TimePoint = std::chrono::steady_clock::time_point;
  // Replaces the steady clock that the deadlines are measured by (tests: a
  // clock that moves on at every reading). An empty function brings the
  // steady clock back.
  void SetClockForTesting(std::function<TimePoint()> now) { now_ = std::move(now); }

 private:
  struct Reply {
    int code = 0;
    QString text;  // every line of the reply, joined by "\n"
  };
  class Operation;
  class DataListener;

  // Keeps the event loop turning until `done` answers true; false (with
  // ErrorText set) when the deadline passes or `broken` names a failure.
  template <typename Done>
  bool WaitFor(Done done);
  bool Fail(const QString& text);
  bool FailAndDrop(const QString& text);
  bool SendCommand(const QByteArray& line);
  bool ReadReply(Reply& reply);
  bool TakeReply(Reply& reply);
  // A whole reply has come and waits to be taken (nothing is taken).
  bool ReplyWaiting();
  bool Command(const QByteArray& line, Reply& reply);
  bool FailWithReply(const Reply& reply);
  bool OpenControlConnection();
  bool StartTls(QSslSocket& socket);
  bool OpenPassiveDataConnection(std::unique_ptr<QSslSocket>& data);
  // Sends the file; `cancelled` tells that Cancel() ended it.
  bool SendData(QSslSocket& data, QFile& file, bool& cancelled);
  // Ends the data connection once the whole file went out, without a reset.
  bool EndDataConnection(QSslSocket& data);
  bool PutFile(QFile& file, const std::string& name, bool& cancelled);
  void RemoveQuietly(const std::string& name);
  void DropControlConnection();
  void CheckCertificate(QSslSocket& socket, const QList<QSslError>& errors);
  void WatchCertificate(QSslSocket& socket);
  bool ControlBroken();
  void Progress();
  TimePoint Now() const;
  QString Masked(const QString& text) const;

  FtpClientSettings settings_;
  bool busy_ = false;
  bool cancel_ = false;
  bool cancellable_ = true;  // false once the whole page is on the server
  std::function<void(int64_t sent, int64_t total)> progress_;
  bool loggedIn_ = false;
  bool tlsActive_ = false;
  int lastReplyCode_ = 0;
  QString errorText_;
  QString socketProblem_;  // a TLS refusal noticed by a signal, for WaitFor
  std::unique_ptr<QSslSocket> control_;
  QByteArray received_;
  QList<QSslCertificate> trusted_;
  TimePoint deadline_;
  std::function<TimePoint()> now_;
  QTimer* ticker_;
};

// The TLS errors that a certificate named as "trusted certificate" puts
// aside when it is the very certificate the server shows (a self-signed
// server): those of an unknown issuer and of the host name. Any other error
// (expired, revoked, damaged) still refuses it.
bool IsPinnedCertificateError(QSslError::SslError error);

}  // namespace wareloom
