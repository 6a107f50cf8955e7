#include "app/command_boundary.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "platform/utf8.h"

namespace wareloom {
namespace {

void ShowInMessageBox(const QString& message) {
  QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), message,
                        QMessageBox::Ok);
}

ErrorMessageShower& Shower() {
  static ErrorMessageShower shower;
  return shower;
}

}  // namespace

void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    ShowErrorMessage(ExceptionMessage(error));
  } catch (...) {
    ShowErrorMessage(QStringLiteral("Unknown error"));
  }
}

void ShowErrorMessage(const QString& message) {
  if (Shower()) {
    Shower()(message);
  } else {
    ShowInMessageBox(message);
  }
}

ErrorMessageShower SetErrorMessageShower(ErrorMessageShower shower) {
  return std::exchange(Shower(), std::move(shower));
}

QString ExceptionMessage(const std::exception& error) { return MessageFromBytes(error.what()); }

QString MessageFromBytes(const std::string& bytes) {
  return QString::fromStdString(platform::MessageAsUtf8(bytes));
}

}  // namespace wareloom
