// SftpClient: the upload's SFTP client, on libssh for the SSH connection and
// our own few SFTP requests (sftp_packets.h) over its "sftp" channel. Three
// operations, as the FTP client has: Connect (the connection, the host-key
// check, then the login), Put (the page to a temporary name beside the
// target, its size checked, then renamed over the target) and Quit.
//
// Connect offers no password or key before the server's host key passed
// DecideHostKey: known in the program's own known-hosts file or the user's
// ~/.ssh/known_hosts, or trusted now and recorded in the program's file. The
// login tries the key file (refused when others may read it; an encrypted
// one needs its passphrase from the passphrase prompt), then ssh-agent when
// SSH_AUTH_SOCK is set, then the password.
//
// libssh blocks, so each step runs on a worker thread while the calling
// thread waits, keeping its event loop turning; an operation started
// meanwhile fails at once with "Client busy". One step may go at most
// Timeout seconds without progress (the deadline moves at every step done
// and every part of the page the server took): then its connection is cut
// and it fails with "426 Timeout". Cancel() ends the transfer: Put removes
// the temporary file and fails with "Upload cancelled".
//
// The password and the passphrase are held in memory only, never logged or
// put in ErrorText().
//
// REQUIRES: a QCoreApplication; called from the user-interface thread only.
// The client must not be destroyed while an operation runs.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "publish/host_key_check.h"

namespace wareloom {

struct SftpClientSettings {
  int timeoutSeconds = 15;
  int port = 22;
  std::string hostName;
  std::string userName;
  std::string passWord;  // in the clear in memory only; empty: no password login
  std::string keyFile;   // an OpenSSH private key; empty for none
  std::string localFileName = "catalog.htm";
  std::string hostFileName;  // remote directory and "catalog.htm"
  // The program's own known-hosts file (written) and the user's (read).
  std::string ownKnownHosts;
  std::string userKnownHosts;
  // A fingerprint trusted beforehand (wareloom-cli --trust-host-key).
  std::string trustedHostKey;
};

class SftpClient : public QObject {
  Q_OBJECT

 public:
  explicit SftpClient(QObject* parent = nullptr);
  ~SftpClient() override;
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  bool SetSettings(const SftpClientSettings& settings);
  const SftpClientSettings& Settings() const { return settings_; }

  // The window's question about an unknown host key; empty: nobody asks.
  void SetHostKeyQuestion(HostKeyQuestion ask) { ask_ = std::move(ask); }
  // Asks for the passphrase of an encrypted key file; empty optional when
  // the user declines. Empty function: encrypted keys are left to the agent.
  using PassphrasePrompt = std::function<std::optional<std::string>(const std::string& keyFile)>;
  void SetPassphrasePrompt(PassphrasePrompt prompt) { passphrase_ = std::move(prompt); }
  // Told of the bytes the server has taken, of the total, while Put runs.
  using ProgressHandler = std::function<void(int64_t sent, int64_t total)>;
  void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }

  bool Connect();
  bool Put();
  bool Quit();
  // Asks the operation under way to end; safe from the event loop inside it.
  void Cancel() { cancel_ = true; }

  bool Busy() const { return busy_; }
  bool Connected() const;
  const QString& ErrorText() const { return errorText_; }

  using TimePoint = std::chrono::steady_clock::time_point;
  // Replaces the steady clock of the deadlines (tests); empty: the steady clock.
  void SetClockForTesting(std::function<TimePoint()> now) { now_ = std::move(now); }

  // One connection's state; inside sftp_client.cpp only.
  struct Session;

 private:
  class Operation;
  using Job = std::function<bool(Session&)>;

  // Runs `job` on a worker thread while this thread waits; false with
  // ErrorText set when the job failed, stalled or was cancelled.
  bool Run(const Job& job, bool cancellable);
  bool Fail(const QString& text);
  TimePoint Now() const;
  void Wake();
  bool PrepareKey(Session& s);
  void Drop();

  SftpClientSettings settings_;
  HostKeyQuestion ask_;
  PassphrasePrompt passphrase_;
  ProgressHandler progress_;
  std::unique_ptr<Session> session_;
  bool busy_ = false;
  QString errorText_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> wakePending_{false};
  std::function<TimePoint()> now_;
};

}  // namespace wareloom
