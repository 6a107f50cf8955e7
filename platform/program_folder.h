// The folder of the running program file (from /proc/self/exe), without a
// trailing slash.
#pragma once

#include <string>

namespace platform {

std::string ProgramFolder();

}  // namespace platform
