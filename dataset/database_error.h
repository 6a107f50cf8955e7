// The database error of the dataset framework: every refusal of a dataset
// (and every engine report that reaches a dataset uncleared) ends as one.
#pragma once

#include <stdexcept>
#include <string>

namespace dataset {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// Raises EDatabaseError with `format`, its one %s replaced by `argument`
// ("Cannot find file %s").
[[noreturn]] void DatabaseErrorFmt(const std::string& format, const std::string& argument);

}  // namespace dataset
