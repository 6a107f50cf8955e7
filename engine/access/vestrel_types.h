// Enumerations of the table access layer that the dataset component and the
// table-creation component publish.
#pragma once

#include <cstdint>

namespace vestrel {

// The byte ranges a shared table is locked with.
enum class TgsLokProtocol : uint8_t { Default = 0, DB4Lock = 1, ClipLock = 2, FoxLock = 3 };

// The table kind chosen when a table is created.
enum class TgsDBFTypes : uint8_t { DBaseIII = 0, DBaseIV = 1, FoxPro2 = 2 };

// The version byte of a new table of `kind`: 0x03 without memo fields,
// otherwise the kind's memo version.
uint8_t VersionByteFor(TgsDBFTypes kind, bool hasMemoFields);

}  // namespace vestrel
