#include "engine/services/engine_start.h"

#include "engine/services/char_tables.h"
#include "engine/services/dates.h"
#include "engine/services/engine_error.h"
#include "engine/services/file_registry.h"
#include "platform/fatal.h"
#include "platform/message_pump.h"

namespace vestrel {
namespace {

EngineStartOptions& Options() {
  static EngineStartOptions options;
  return options;
}
bool started = false;

}  // namespace

void EngineStart(const EngineStartOptions& options) {
  Options() = options;
  platform::SetPumpHook(options.pump);
  platform::SetFatalNoticeHook(options.fatalNotice);
  StartFileRegistry();
  EngineErrorHandler = DefaultErrorHandler;
  StartCharTables();
  StartDates(options.shortDateFormat, options.dateSeparator);
  started = true;
}

void EngineStop() {
  if (!started) return;
  StopFileRegistry();
  started = false;
}

bool EngineStarted() { return started; }

const EngineStartOptions& EngineOptions() { return Options(); }

}  // namespace vestrel
