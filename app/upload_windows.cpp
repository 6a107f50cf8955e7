#include "app/upload_windows.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>

#include "publish/upload_progress.h"

namespace wareloom {

UploadProgressWindow::UploadProgressWindow(QWidget* parent, std::function<void()> cancel)
    : dialog_(new QProgressDialog(parent)) {
  dialog_->setObjectName(QStringLiteral("UploadProgress"));
  dialog_->setWindowTitle(QStringLiteral("Upload Catalog"));
  dialog_->setWindowModality(Qt::NonModal);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(0);
  dialog_->setRange(0, 1000);
  dialog_->setLabelText(QStringLiteral("Uploading catalog.htm"));
  QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [cancel] { cancel(); });
  dialog_->reset();  // not shown before the first Show
}

UploadProgressWindow::~UploadProgressWindow() {
  dialog_->disconnect();
  dialog_->close();
  dialog_->deleteLater();
}

void UploadProgressWindow::Show(int64_t sent, int64_t total) {
  dialog_->setLabelText(QStringLiteral("Uploading catalog.htm: ") +
                        QString::fromStdString(ProgressText(sent, total)));
  dialog_->setValue(ProgressPermille(sent, total));
  if (!dialog_->isVisible()) dialog_->show();
}

bool AskTrustHostKey(QWidget* parent, const HostKeyFacts& facts) {
  return QMessageBox::question(parent, QStringLiteral("Unknown server"),
                               QString::fromStdString(HostKeyQuestionText(facts)),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> AskKeyPassphrase(QWidget* parent, const std::string& keyFile) {
  bool ok = false;
  QString typed = QInputDialog::getText(parent, QStringLiteral("Key file passphrase"),
                                        QStringLiteral("Passphrase of the key file ") +
                                            QString::fromStdString(keyFile) + QStringLiteral(":"),
                                        QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  std::string passphrase = typed.toStdString();
  typed.fill(QChar(u'\0'));
  return passphrase;
}

}  // namespace wareloom
