// What the application hands the engine at start: the program folder, the
// alias file, the user's short date format, the pump hook and the notice for
// a fatal error.
#pragma once

#include <QLocale>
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

// REQUIRES: `app` outlives the engine (EngineStop before it is destroyed).
vestrel::EngineStartOptions MakeEngineOptions(WareloomApplication& app);

// Hands the dataset layer the user's date and number formats and shows, in a
// message box, a failure that a memo stream meets while it writes its memo
// back from its destructor (where it cannot be raised).
void InstallDatasetDisplay(const QLocale& locale);

}  // namespace wareloom
