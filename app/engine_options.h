// The engine's start from the user's locale, one for the windowed program and
// wareloom-cli: the program folder, the alias file, the user's short date
// format, the dataset layer's date and number formats, and the hooks that
// only the windowed program has (pump, fatal notice, message box).
#pragma once

#include <QLocale>
#include <exception>
#include <functional>
#include <string>

#include "engine/services/engine_start.h"

namespace wareloom {

class WareloomApplication;

struct UserDateFormat {
  std::string shortDateFormat;
  std::string dateSeparator;
};

// The locale's short date format and its separator (the first character of
// the format that is not a letter). The C locale gives M/d/yy.
UserDateFormat DateFormatOf(const QLocale& locale);

// What the windowed program adds to the start: the pump hook, the notice for
// a fatal error, and the message box for a failure that a memo stream meets
// while it writes its memo back from its destructor (where it cannot be
// raised). A command-line tool starts without them.
struct ProgramHooks {
  std::function<void()> pump;
  std::function<void(const std::string&)> fatalNotice;
  std::function<void(const std::exception&)> showException;
};

// REQUIRES: `app` outlives the engine (EngineStop before it is destroyed).
ProgramHooks WindowedProgramHooks(WareloomApplication& app);

// Starts the engine with `programFolder`, the alias file /etc/vestrel.cfg and
// the locale's short date format and separator, and hands the dataset layer
// the same date format and separator and the locale's decimal point; then
// installs `hooks`.
void StartEngineFromLocale(const std::string& programFolder, const QLocale& locale,
                           const ProgramHooks& hooks = {});

}  // namespace wareloom
