// Test helper: replaces EngineErrorHandler with one that records reports and
// returns, and puts the previous handler back when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/engine_error.h"

namespace vestrel {

struct RecordedError {
  int32_t code;
  int32_t subcode;
  bool hasText;
  std::string text;
  bool operator==(const RecordedError&) const = default;
};

class ErrorRecorder {
 public:
  ErrorRecorder() : previous_(EngineErrorHandler) {
    Reports().clear();
    EngineErrorHandler = &Record;
  }
  ~ErrorRecorder() { EngineErrorHandler = previous_; }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  static std::vector<RecordedError>& Reports() {
    static std::vector<RecordedError> reports;
    return reports;
  }

 private:
  static void Record(int32_t code, int32_t subcode, const char* text) {
    Reports().push_back({code, subcode, text != nullptr, text ? text : ""});
  }
  EngineErrorProc previous_;
};

}  // namespace vestrel
