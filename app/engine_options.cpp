#include "app/engine_options.h"

#include <QMessageBox>

#include "app/command_boundary.h"
#include "app/wareloom_application.h"
#include "dataset/value_text.h"
#include "engine/access/vestrel_blob_stream.h"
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

ProgramHooks WindowedProgramHooks(WareloomApplication& app) {
  ProgramHooks hooks;
  hooks.pump = [&app] { app.PumpEvents(); };
  hooks.fatalNotice = [](const std::string& message) {
    // The process ends right after; the box is the user's only trace of why.
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), MessageFromBytes(message),
                          QMessageBox::Ok);
  };
  hooks.showException = [](const std::exception& e) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), MessageFromBytes(e.what()),
                          QMessageBox::Ok);
  };
  return hooks;
}

void StartEngineFromLocale(const std::string& programFolder, const QLocale& locale,
                           const ProgramHooks& hooks) {
  const UserDateFormat date = DateFormatOf(locale);
  vestrel::EngineStartOptions options;
  options.programFolder = programFolder;
  options.aliasFilePath = "/etc/vestrel.cfg";
  options.shortDateFormat = date.shortDateFormat;
  options.dateSeparator = date.dateSeparator;
  options.pump = hooks.pump;
  options.fatalNotice = hooks.fatalNotice;
  vestrel::EngineStart(options);

  dataset::TFormatSettings& formats = dataset::FormatSettings();
  formats.shortDateFormat = date.shortDateFormat;
  if (date.dateSeparator.size() == 1) formats.dateSeparator = date.dateSeparator[0];
  const QString decimal = locale.decimalPoint();
  if (decimal.size() == 1 && decimal[0].unicode() < 0x80) {
    formats.decimalSeparator = static_cast<char>(decimal[0].unicode());
  }
  vestrel::SetShowExceptionHook(hooks.showException);
}

}  // namespace wareloom
