// The hook through which the engine keeps the user interface responsive while
// it retries a failed transfer or lock. Without a hook pumping does nothing.
#pragma once

#include <functional>

namespace platform {

using PumpHook = std::function<void()>;

void SetPumpHook(PumpHook hook);
void PumpMessages();

}  // namespace platform
