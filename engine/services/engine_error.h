// The engine-wide error routine: reports (code, subcode, text) of objects that
// have no owner to take them end here. The default handler raises EInOutError
// with the engine's message, or ends the program for a negative subcode.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vestrel {

// The class library's input/output error, raised only by the default handler.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int32_t code, const std::string& message)
      : std::runtime_error(message), errorCode(code) {}
  int32_t errorCode;
};

using EngineErrorProc = void (*)(int32_t code, int32_t subcode, const char* text);

// Replaceable by a host; set to DefaultErrorHandler by EngineStart.
extern EngineErrorProc EngineErrorHandler;

// Calls EngineErrorHandler (the default handler when none is set).
void EngineError(int32_t code, int32_t subcode, const char* text);

// Code 0: nothing. Subcode below 0: fatal run-time error `code`. Otherwise
// raises EInOutError("Vestrel Error <code>, SubCode <subcode>  <text>").
void DefaultErrorHandler(int32_t code, int32_t subcode, const char* text);

// The message of the default handler, without raising.
std::string EngineErrorMessage(int32_t code, int32_t subcode, const char* text);

}  // namespace vestrel
