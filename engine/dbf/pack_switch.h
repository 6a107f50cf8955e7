// The switch of a compacted table into place: the compacted table file and
// memo file, written whole and synced under names of their own beside the
// table ("<file>-pack"), and the backups made of the old pair, take the
// places of the old files by renames that a journal names. The journal
// ("<table>-packjournal"), written whole and synced before the first rename,
// is the switch's commit: once it is complete every rename it names is done,
// by the packer or, when the packer was killed, by the next open of the
// table; a journal that is not complete (the packer was killed while writing
// it) is no commit, and its files and the compacted ones are removed, so
// that the old pair stays. The table is thus always the old pair or the new
// one, never a new table with an old memo file or the reverse. Other
// programs do not know the journal.
//
// While the packer is at work it holds the journal open exclusively (its
// share lock), so that no open finishes a switch still under way. Internal
// to the table engine; single-threaded; answers Windows or engine codes.
#pragma once

#include <cstdint>
#include <string>

namespace vestrel {

enum class PackJournalState : uint8_t {
  kNone,       // no compacting of the table was cut off
  kSwitching,  // a complete journal: the switch is at work or was cut off
  kLeftOver,   // files of a compacting cut off before the switch: the table is the old pair
};

// "<table>-packjournal" for the table file as it is named on disk.
std::string PackJournalPath(const std::string& tableDiskName);
// "<file>-pack": where the compacted file or the new backup of `path` is
// written before the switch.
std::string PackedPath(const std::string& path);

// What lies beside the table, read only. A journal that cannot be read is
// taken as complete (kSwitching): only its writer or the next open may
// decide.
PackJournalState ReadPackJournalState(const std::string& tableDiskName);

}  // namespace vestrel
