#include "app/engine_options.h"

#include <QMessageBox>

#include "app/command_boundary.h"
#include "app/wareloom_application.h"
#include "dataset/value_text.h"
#include "engine/access/vestrel_blob_stream.h"
#include "platform/program_folder.h"
#include "settings/ansi_text.h"

namespace wareloom {

UserDateFormat DateFormatOf(const QLocale& locale) {
  QString format = locale.language() == QLocale::C ? QStringLiteral("M/d/yy")
                                                   : locale.dateFormat(QLocale::ShortFormat);
  QString separator = QStringLiteral("/");
  for (QChar c : format) {
    if (!c.isLetter()) {
      separator = c;
      break;
    }
  }
  return {ToAnsi(format), ToAnsi(separator)};
}

vestrel::EngineStartOptions MakeEngineOptions(WareloomApplication& app) {
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/etc/vestrel.cfg";
  UserDateFormat date = DateFormatOf(QLocale::system());
  options.shortDateFormat = date.shortDateFormat;
  options.dateSeparator = date.dateSeparator;
  options.pump = [&app] { app.PumpEvents(); };
  options.fatalNotice = [](const std::string& message) {
    // The process ends right after; the box is the user's only trace of why.
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), MessageFromBytes(message),
                          QMessageBox::Ok);
  };
  return options;
}

void InstallDatasetDisplay(const QLocale& locale) {
  const UserDateFormat date = DateFormatOf(locale);
  dataset::TFormatSettings& formats = dataset::FormatSettings();
  formats.shortDateFormat = date.shortDateFormat;
  if (date.dateSeparator.size() == 1) formats.dateSeparator = date.dateSeparator[0];
  const QString decimal = locale.decimalPoint();
  if (decimal.size() == 1 && decimal[0].unicode() < 0x80) {
    formats.decimalSeparator = static_cast<char>(decimal[0].unicode());
  }
  vestrel::SetShowExceptionHook([](const std::exception& e) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), MessageFromBytes(e.what()),
                          QMessageBox::Ok);
  });
}

}  // namespace wareloom
