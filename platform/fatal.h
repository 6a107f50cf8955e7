// Ending the program on an error that cannot be continued: the message goes to
// standard error and, when the application installed a notice hook (a GUI is
// up), to that hook; then the process exits with the error's code.
#pragma once

#include <functional>
#include <string>

namespace platform {

void SetFatalNoticeHook(std::function<void(const std::string&)> hook);
[[noreturn]] void FatalExit(int exitCode, const std::string& message);

}  // namespace platform
