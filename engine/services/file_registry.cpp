#include "engine/services/file_registry.h"

namespace vestrel {

void StartFileRegistry() {}
void StopFileRegistry() {}

}  // namespace vestrel
