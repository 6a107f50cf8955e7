// Keeping a table's previous contents before it is replaced or rewritten:
// the table as <name>.bak and its memo file as <name>.tbk beside it (the
// dBASE names, in the case of the table's extension), each replacing an
// older backup whole and synced before the answer, so that the old table may
// be emptied once the backup is made. Answers Windows codes; never throws or
// prints. Single-threaded.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"

namespace vestrel {

struct TableBackup {
  std::string table;   // the table's backup, once made
  std::string memo;    // the memo file's backup; empty when there is none
  std::string failed;  // the file at fault when the backup failed
};

// Backs up the table at `tablePath` (found whatever the case of its name)
// and the memo file its version byte names, when that file exists. Both are
// opened to this call alone while they are copied, so a table that another
// program (or another dataset of this process) has open is refused with 32
// before any backup is touched. Answers 0, or the code of the first failure
// with the file at fault in `made->failed`: 2 for a missing table, 32 for
// one held open, 112 for a full disk, 5 for a backup that may not be
// replaced (read-only, or a link to the table itself). The table is never
// changed. A failure leaves each backup either as it was or whole; the memo
// file's backup is made first, so a failure at the table's leaves the older
// table backup beside the newer memo backup. A memo backup that an older
// backup left beside a table without memo file is left alone.
int32_t BackUpTable(const std::string& tablePath, TableBackup* made = nullptr);

// The same for a table that the caller holds open to itself: copies through
// its handles (`memo` kNoHandle when the table has no memo file).
// REQUIRES: the handles can read and no other program can write the files.
int32_t BackUpOpenTable(const std::string& tablePath, platform::Handle table, platform::Handle memo,
                        TableBackup* made = nullptr);

}  // namespace vestrel
