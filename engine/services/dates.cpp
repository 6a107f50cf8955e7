#include "engine/services/dates.h"

namespace vestrel {

void StartDates(const std::string&, const std::string&) {}

}  // namespace vestrel
