// A lock that another program holds, said in words. The engine reports it as
// "Vestrel Error 33, Subcode 1112  <path>" (a record, table or header lock of
// the table file not taken within the retry window), and the dataset as
// "Record is locked by another user" when the error event cleared that
// report. The product window and wareloom-cli show the sentence below with
// the engine's line as its detail. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace wareloom {

inline constexpr char kLockConflictText[] =
    "This product is being changed in another copy of Wareloom or in another program. Try "
    "again in a moment.";

// True for the engine's report of a lock held elsewhere (code 33, whatever
// the operation) and for the dataset's "Record is locked by another user".
bool IsLockConflict(std::string_view message);

// A lock conflict's message as the user reads it: the sentence, a blank line
// and the message as its detail. Any other message is answered as it is.
std::string InWords(std::string_view message);

}  // namespace wareloom
