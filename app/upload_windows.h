// The windows of Upload Catalog besides its messages: the progress window
// with its Cancel button, the question about an unknown SSH host key, and
// the passphrase of an encrypted key file. Thin: the texts come from
// publish/ (upload_progress.h, host_key_check.h). User-interface thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "publish/host_key_check.h"

class QProgressDialog;
class QWidget;

namespace wareloom {

// A window, not modal, so the main window stays in use, showing the bytes
// sent of the total; its Cancel calls `cancel`. Shown at the first Show,
// closed when the object goes.
class UploadProgressWindow {
 public:
  UploadProgressWindow(QWidget* parent, std::function<void()> cancel);
  ~UploadProgressWindow();
  UploadProgressWindow(const UploadProgressWindow&) = delete;
  UploadProgressWindow& operator=(const UploadProgressWindow&) = delete;

  void Show(int64_t sent, int64_t total);
  QProgressDialog* Dialog() const { return dialog_; }

 private:
  QProgressDialog* dialog_;
};

// "Trust this key and upload?" with Yes and No, No the default.
bool AskTrustHostKey(QWidget* parent, const HostKeyFacts& facts);
// The passphrase of `keyFile`, typed masked; empty optional for Cancel.
std::optional<std::string> AskKeyPassphrase(QWidget* parent, const std::string& keyFile);

}  // namespace wareloom
