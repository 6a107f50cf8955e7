// Engine start and stop: the process-wide state (file mutex, open-file
// registry, error routine, character tables, date format, alias file) is set
// up once before any table is opened and released at the end of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vestrel {

struct EngineStartOptions {
  std::string programFolder;    // "Default Directory"
  std::string aliasFilePath;    // the machine-wide alias file (vestrel.cfg)
  std::string shortDateFormat;  // the user's short date format, e.g. "M/d/yy"
  std::string dateSeparator;    // e.g. "/"
  std::function<void()> pump;   // runs pending user-interface events; may be empty
  std::function<void(const std::string&)> fatalNotice;  // shows a fatal message; may be empty
};

void EngineStart(const EngineStartOptions& options);

// End-of-program step: every registered file that still holds a range lock
// has it released once (no retry, nothing reported); the registry and the
// mutex go away. Files closed afterwards close their handles directly.
void EngineStop();

bool EngineStarted();
const EngineStartOptions& EngineOptions();

// The bytes of the alias file (aliasFilePath) as EngineStart read them, at
// most 1 MiB; empty when the file is missing or unreadable. The access layer
// makes its alias list from them, so the file is read once per start.
const std::string& AliasFileText();

// How many times EngineStart has run: lists made from the start's options
// are made again after a new start.
uint32_t EngineStartCount();

}  // namespace vestrel
