// The engine's upper-case table, the case and collation table pointers, and
// the two comparison routines.
#pragma once

namespace vestrel {

// Sets CaseTable to UpperCaseTable and CollationTable to none.
void StartCharTables();

}  // namespace vestrel
