// The switch of a compacted table into place: the compacted table file and
// memo file, written whole and synced under names of their own beside the
// table ("<file>-pack"), and new backups of the old pair made the same way,
// take the places of the files they replace by renames that a journal names.
// The journal ("<table>-packjournal") is put in place whole and synced, with
// its folder's entry, before the first rename: it is the switch's commit.
// Once it is there every rename it names is done, by the packer or, when the
// packer was killed, by the next open of the table (FinishInterruptedPack);
// before it is there nothing of the old pair has changed, and the files of
// the compacting are only left over. The table is thus always the old pair
// or the new one, never a new table with an old memo file or the reverse.
// Other programs do not know the journal.
//
// The packer holds the table file open exclusively from before the journal
// until after the switch (the old file, then the new one under the table's
// name), and so does whoever finishes a switch, so that no open reads the
// pair half-switched. Internal to the table engine; single-threaded; answers
// Windows or engine codes and reports nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vestrel {

enum class PackJournalState : uint8_t {
  kNone,       // no compacting of the table was cut off
  kSwitching,  // a journal: the switch is at work or was cut off
  kLeftOver,   // files of a compacting cut off before the switch: the table is the old pair
};

// "<table>-packjournal" for the table file as it is named on disk.
std::string PackJournalPath(const std::string& tableDiskName);
// "<file>-pack": where the compacted file or the new backup of `path` is
// written before the switch.
std::string PackedPath(const std::string& path);

// What lies beside the table, read only. A file of the journal's name that
// is no journal of this table's compacting is not one (kNone, or kLeftOver
// when a compacted table file lies beside it).
PackJournalState ReadPackJournalState(const std::string& tableDiskName);

// The renames of a switch, each (from, to): full paths in the table's
// folder, `from` being PackedPath(to), and `to` the table file, its memo
// file or their backups (names derived from the table's, any case).
using PackRenames = std::vector<std::pair<std::string, std::string>>;

// Puts the journal of `renames` in place, whole and synced with its folder.
// REQUIRES: every `from` is written whole and synced, and the caller holds
// the table file open exclusively.
int32_t CommitSwitch(const std::string& tableDiskName, const PackRenames& renames);
// Does the renames whose `from` is still there, in order, syncs the folder
// and removes the journal. A backup that cannot take its place (a folder of
// its name, say) is given up, its second name removed and `backupLost` set,
// so that nothing in the way of a backup keeps the table from its switch. A
// failure of the table's or memo file's rename leaves the switch committed:
// the next open does the rest.
int32_t FinishSwitch(const std::string& tableDiskName, const PackRenames& renames,
                     bool* backupLost = nullptr);
// Removes each `from`, quietly: the files of a compacting that failed or was
// given up before its commit.
void RemovePackFiles(const PackRenames& renames);

// Settles a compacting of the table that was cut off in its switch, before
// the table is read: the journal's renames are done and it is removed. 0
// when there was nothing to settle or all is settled; 32 while another
// program holds the table open (the packer still at work, or someone
// settling it); the code of a failed step otherwise (the journal then
// stays, and the next open tries again).
int32_t FinishInterruptedPack(const std::string& tableDiskName);

}  // namespace vestrel
