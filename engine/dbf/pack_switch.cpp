#include "engine/dbf/pack_switch.h"

#include <string_view>

#include "platform/file_io.h"
#include "platform/os_error.h"

namespace vestrel {
namespace {

constexpr std::string_view kJournalFirstLine = "wareloom pack switch";
constexpr std::string_view kJournalLastLine = "end";
// A journal names a few files; anything longer is no journal of ours.
constexpr uint64_t kMaxJournalBytes = 64 * 1024;

bool Exists(const std::string& path) {
  platform::FileAttributes attributes;
  return platform::GetAttributes(path, &attributes) == 0 && attributes.exists;
}

}  // namespace

std::string PackJournalPath(const std::string& tableDiskName) {
  return tableDiskName + "-packjournal";
}

std::string PackedPath(const std::string& path) { return path + "-pack"; }

PackJournalState ReadPackJournalState(const std::string& tableDiskName) {
  const std::string journal = PackJournalPath(tableDiskName);
  std::string bytes;
  platform::FileKind kind;
  const int32_t code = platform::ReadRegularFile(journal, kMaxJournalBytes, &bytes, &kind);
  if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
    return Exists(PackedPath(tableDiskName)) ? PackJournalState::kLeftOver
                                             : PackJournalState::kNone;
  }
  if (code != 0) return PackJournalState::kSwitching;
  const std::string_view text = bytes;
  const std::string last = std::string("\n") + std::string(kJournalLastLine) + "\n";
  const bool complete = text.substr(0, kJournalFirstLine.size()) == kJournalFirstLine &&
                        text.size() >= last.size() &&
                        text.substr(text.size() - last.size()) == last;
  return complete ? PackJournalState::kSwitching : PackJournalState::kLeftOver;
}

}  // namespace vestrel
