// The engine's and the dataset's reports on the product table said in words a
// shop owner can act on. The product window, CSV import and export, Build
// Local and wareloom-cli show what these functions make of an error's
// message; every other message is shown as it is. Qt-free. The reports:
//   "Vestrel Error 33, Subcode 1112  <path>"  a record, table or header lock
//       that another program holds, not taken within the retry window (the
//       dataset's "Record is locked by another user" when the error event
//       cleared that report);
//   "Vestrel Error 32, Subcode 1204  <path>"  the table opened by another
//       program for itself (a spreadsheet takes a lock on the whole file);
//   "Cannot find file <folder>/CATALOG.DBF"  no product table yet;
//   "List index out of bounds (2)"  Build Local asked for a field past the
//       table's last one: more headings than fields.
// The engine spells "Subcode" as "SubCode" in its own handler's reports.
#pragma once

#include <string>
#include <string_view>

namespace wareloom {

inline constexpr char kLockConflictText[] =
    "This product is being changed in another copy of Wareloom or in another program. Try "
    "again in a moment.";

inline constexpr char kNoProductTableText[] =
    "There is no product table yet. Make it in Setup > Database Setup > Create New Database.";

// Followed by ": <the file's path>", a line break and kHeldOpenAdvice.
inline constexpr char kHeldOpenText[] = "Another program has the product table open for itself";
inline constexpr char kHeldOpenAdvice[] =
    "Close the table in that program (LibreOffice Calc, for one, holds every table it has "
    "open) and try again.";

// The line after "List index out of bounds (N)" in Build Local's report; the
// table has N fields.
inline constexpr char kTooManyHeadingsText[] =
    "The Table Headings of Setup (Database Setup page) name more columns than the product "
    "table has fields. Leave the extra headings empty, or make the table again with a field "
    "for each heading.";

// True for the engine's report of a lock held elsewhere (code 33, whatever
// the operation) and for the dataset's "Record is locked by another user".
bool IsLockConflict(std::string_view message);

// True for the engine's report of a table that another program opened for
// itself (the sharing violation, code 32).
bool IsHeldOpenElsewhere(std::string_view message);

// The message as the user reads it: for a lock conflict, a table held open
// elsewhere or a missing product table, the sentence that says what happened
// and what to do, a blank line and the message as its detail. Any other
// message, one already said in words among them, is answered as it is.
std::string InWords(std::string_view message);

// InWords for Build Local, where a field position past the table's end
// means that Setup has more headings than the table has fields: that report
// is followed by a line saying so.
std::string BuildLocalInWords(std::string_view message);

}  // namespace wareloom
