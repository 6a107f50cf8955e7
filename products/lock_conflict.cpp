#include "products/lock_conflict.h"

namespace wareloom {

bool IsLockConflict(std::string_view message) {
  // "Vestrel Error 33, Subcode ..." from the dataset, "..., SubCode ..." from
  // the engine's own handler.
  constexpr std::string_view kReport = "Vestrel Error 33,";
  constexpr std::string_view kRecordLocked = "Record is locked by another user";
  return message.substr(0, kReport.size()) == kReport || message == kRecordLocked;
}

std::string InWords(std::string_view message) {
  if (!IsLockConflict(message)) return std::string(message);
  return std::string(kLockConflictText) + "\n\n" + std::string(message);
}

}  // namespace wareloom
