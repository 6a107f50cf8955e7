#include "products/data_prompts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringDecoder>

#include "platform/code_pages.h"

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
  return QMessageBox::question(parent, QStringLiteral("Confirm"), text,
                               QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Cancel) == QMessageBox::Ok;
}

QString DataErrorText(const std::exception& error) {
  const QByteArrayView bytes(error.what());
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError()) return text;
  text.clear();
  for (char b : bytes) {
    const char32_t c = platform::CodePageChar(platform::kCodePage1252, static_cast<uint8_t>(b));
    text += QString::fromUcs4(&c, 1);
  }
  return text;
}

}  // namespace wareloom
