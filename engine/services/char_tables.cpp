#include "engine/services/char_tables.h"

namespace vestrel {

void StartCharTables() {}

}  // namespace vestrel
