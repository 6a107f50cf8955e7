#include "engine/services/engine_start.h"

#include <algorithm>

#include "engine/services/char_tables.h"
#include "engine/services/dates.h"
#include "engine/services/engine_error.h"
#include "engine/services/file_registry.h"
#include "platform/fatal.h"
#include "platform/file_io.h"
#include "platform/file_size_signal.h"
#include "platform/message_pump.h"

namespace vestrel {
namespace {

EngineStartOptions& Options() {
  static EngineStartOptions options;
  return options;
}
bool started = false;
uint32_t startCount = 0;

std::string& AliasText() {
  static std::string text;
  return text;
}

// The whole alias file, or nothing: a missing or unreadable file leaves the
// alias list with its first line only, without a report.
std::string ReadAliasFile(const std::string& path) {
  constexpr int64_t kMaxAliasFile = 1 << 20;
  if (path.empty()) return std::string();
  platform::Handle handle = platform::kNoHandle;
  if (platform::OpenFile(path, platform::kAccessRead | platform::kShareDenyNone, &handle) != 0) {
    return std::string();
  }
  std::string text;
  int64_t size = 0;
  if (platform::GetFileSize(handle, &size) == 0 && size > 0) {
    text.resize(static_cast<size_t>(std::min(size, kMaxAliasFile)));
    uint32_t done = 0;
    if (platform::ReadAt(handle, 0, text.data(), static_cast<uint32_t>(text.size()), &done) != 0) {
      done = 0;
    }
    text.resize(done);
  }
  platform::CloseFile(handle);
  return text;
}

}  // namespace

void EngineStart(const EngineStartOptions& options) {
  Options() = options;
  // A file size limit then fails the write that meets it, and the write's
  // undo runs, instead of the signal ending the program part way.
  platform::IgnoreFileSizeSignal();
  platform::SetPumpHook(options.pump);
  platform::SetFatalNoticeHook(options.fatalNotice);
  StartFileRegistry();
  EngineErrorHandler = DefaultErrorHandler;
  StartCharTables();
  StartDates(options.shortDateFormat, options.dateSeparator);
  AliasText() = ReadAliasFile(options.aliasFilePath);
  ++startCount;
  started = true;
}

void EngineStop() {
  if (!started) return;
  StopFileRegistry();
  started = false;
}

bool EngineStarted() { return started; }

const EngineStartOptions& EngineOptions() { return Options(); }

const std::string& AliasFileText() { return AliasText(); }

uint32_t EngineStartCount() { return startCount; }

}  // namespace vestrel
