#include "engine/services/engine_error.h"

#include <string>

#include "platform/fatal.h"

namespace vestrel {

EngineErrorProc EngineErrorHandler = nullptr;

void EngineError(int32_t code, int32_t subcode, const char* text) {
  EngineErrorProc handler = EngineErrorHandler ? EngineErrorHandler : DefaultErrorHandler;
  handler(code, subcode, text);
}

std::string EngineErrorMessage(int32_t code, int32_t subcode, const char* text) {
  std::string message =
      "Vestrel Error " + std::to_string(code) + ", SubCode " + std::to_string(subcode) + "  ";
  if (text) message += text;
  return message;
}

void DefaultErrorHandler(int32_t code, int32_t subcode, const char* text) {
  if (code == 0) return;
  // A negative subcode marks a failure that cannot be continued (a list index
  // out of range): the program ends with the code as its run-time error.
  if (subcode < 0) platform::FatalExit(code, "Runtime error " + std::to_string(code));
  throw EInOutError(code, EngineErrorMessage(code, subcode, text));
}

}  // namespace vestrel
