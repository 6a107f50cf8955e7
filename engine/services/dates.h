// Day numbers, the file and display forms of dates, and the display format
// chosen from the user's short date format at engine start.
#pragma once

#include <string>

namespace vestrel {

// Chooses DateFormat from the user's short date format and separator.
void StartDates(const std::string& shortDateFormat, const std::string& separator);

}  // namespace vestrel
