// The product dataset Table1 as the product window, the page builder and
// wareloom-cli open it: CATALOG.DBF in "Default Directory" (the program's
// folder), shared, the default lock protocol, character translation on,
// deleted records hidden, user id 0, no index.
#pragma once

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

inline constexpr char kProductTableName[] = "CATALOG.DBF";

// Sets the properties above on a closed dataset.
void SetUpProductTable(vestrel::TVestrelDataSet& table);

}  // namespace wareloom
