#include "dataset/database_error.h"

namespace dataset {

void DatabaseErrorFmt(const std::string& format, const std::string& argument) {
  std::string message = format;
  size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, argument);
  throw EDatabaseError(message);
}

}  // namespace dataset
