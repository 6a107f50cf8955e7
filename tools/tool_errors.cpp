#include "tools/tool_errors.h"

#include <cstdio>
#include <string>

#include "engine/services/engine_error.h"

namespace wareloom {
namespace {

bool failed = false;

void PrintReport(int32_t code, int32_t subcode, const char* text) {
  if (code == 0) return;
  const std::string message = vestrel::EngineErrorMessage(code, subcode, text ? text : "");
  std::fprintf(stderr, "%s\n", message.c_str());
  failed = true;
}

}  // namespace

void InstallToolErrorHandler() { vestrel::EngineErrorHandler = PrintReport; }
bool EngineFailed() { return failed; }
void ClearEngineFailure() { failed = false; }

}  // namespace wareloom
