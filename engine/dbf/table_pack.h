// PackTable: compacts a table. The records marked deleted go, and the memo
// file is written anew with only the memos of the records that stay, one
// after another, without free or lost blocks; every record that stays keeps
// its bytes (its memos moved, their block numbers changed to match), and the
// table keeps its kind, code page and field layout (the header is copied,
// with its record count and date of last update set). The old pair is kept
// as the table's backup (<name>.bak and <name>.tbk, the dBASE names)
// unless asked not to.
//
// It needs the table to itself: the table and memo file are opened
// exclusively, and one that any other program (or another dataset of this
// one) has open is refused before anything is written. The new pair is
// written under names of its own beside the table and synced, then switched
// into place as pack_switch.h describes, so that a failure or a kill at any
// point leaves the old pair or the new one. Single-threaded; answers codes,
// reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vestrel {

// What compacting a table does, found before anything is written.
struct PackPlan {
  std::string table;    // the table file as it is on disk
  int32_t records = 0;  // records now
  int32_t deleted = 0;  // of them marked deleted: they go
  int32_t memos = 0;    // memos of the records that stay
  bool hasMemo = false;
  int64_t tableBytes = 0, memoBytes = 0;        // the files now
  int64_t newTableBytes = 0, newMemoBytes = 0;  // the files after compacting

  int64_t FreedBytes() const { return tableBytes + memoBytes - newTableBytes - newMemoBytes; }
  // Nothing to remove and no space to give back: the table stays as it is.
  bool NothingToFree() const { return deleted == 0 && FreedBytes() <= 0; }
};

struct PackOptions {
  // Keep the old pair as <name>.bak and <name>.tbk, replacing older ones.
  bool backup = true;
  // Asked once the plan is known, while the table is held; false gives up
  // with nothing changed. Empty: go on.
  std::function<bool(const PackPlan&)> confirm;
};

struct PackOutcome {
  // 0 when the table was compacted, had nothing to free or the confirm said
  // no; otherwise the code of what stopped it, and then nothing was changed
  // unless `committed`.
  int32_t code = 0;
  std::string file;    // the file that `code` is about, as it is on disk
  int32_t record = 0;  // the record whose memo stopped it, 0 for none
  std::string why;     // what is wrong with `file`, where no code says it
  PackPlan plan;
  bool packed = false;
  bool cancelled = false;
  // The switch was committed but could not be finished: the next open of
  // the table finishes it.
  bool committed = false;
  std::string tableBackup, memoBackup;  // the backups made, empty for none
  // A backup could not take its place (a folder of its name): the table was
  // compacted without it.
  bool backupLost = false;
};

// REQUIRES: an import that was cut off has been settled (the table was
// opened once); a rollback journal beside the table is refused.
PackOutcome PackTable(const std::string& name, const PackOptions& options = {});

// The outcome in words, one sentence or two, for a message: what was done,
// or what stopped it and that nothing was changed.
std::string PackOutcomeText(const PackOutcome& outcome);

}  // namespace vestrel
