#include "engine/services/engine_error.h"

namespace vestrel {

EngineErrorProc EngineErrorHandler = nullptr;

}  // namespace vestrel
