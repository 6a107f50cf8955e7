/*
 * Errors and confirmations go to the caller's function where one is set, otherwise to a modal
 * message box that blocks until answered.
 */
#include "products/data_prompts.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "platform/utf8.h"
#include "products/engine_error_words.h"

namespace wareloom {

void DataPrompts::ShowError(QWidget* parent, const QString& text) const {
  if (showError) {
    showError(parent, text);
    return;
  }
  QMessageBox::critical(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

bool DataPrompts::AskOkCancel(QWidget* parent, const QString& text) const {
  if (askOkCancel) return askOkCancel(parent, text);
  // Cancel is the default button, so a stray Enter, like Escape, returns false.
  return QMessageBox::question(parent, QStringLiteral("Confirm"), text,
                               QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Cancel) == QMessageBox::Ok;
}

QString DataErrorText(const std::exception& error) {
  // InWords sees the raw message bytes; its result is then made UTF-8, which fromStdString
  // requires.
  return QString::fromStdString(platform::MessageAsUtf8(InWords(error.what())));
}

}  // namespace wareloom
