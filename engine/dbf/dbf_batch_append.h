// AppendBatch: many records appended to a table as one step, all of them or
// none, also when the process is killed. The table lock is held from before
// the first record until after the header, which is written once, at the
// end, so a cooperating program that goes by the header's record count sees
// every new record or none, and none of them can write between them. Before
// the first record a rollback journal (dbf_journal.h) is written and synced;
// the batch commits when, after the header is written and synced, the
// journal is removed. Until then this engine's readers count only the old
// records, and a kill leaves the journal, by which the next open puts the
// table back. A cancel or a failure part way (a full disk, a header that does
// not reach the file) puts the file back byte for byte as it was, under the
// same lock.
#pragma once

#include <cstdint>
#include <functional>

namespace vestrel {

class DbfFile;

enum class BatchOutcome : uint8_t {
  kAppended,   // every record is in the file and counted in its header
  kCancelled,  // the progress call said stop: nothing is appended
  kFailed,     // reported by the engine: nothing is appended
};

// Asked with the records appended so far and the total, before the first
// record and every `progressStep` records after it; false cancels.
using BatchProgress = std::function<bool(int32_t done, int32_t total)>;

// Appends `count` records from `records` (each recordLength - 1 bytes, the
// record without its deletion mark, back to back) at the end of `table`
// through its AppendRecord. Afterwards the table is on the last new record.
// A table with an open index is refused (87) before anything is written: the
// keys of records taken back could not be taken out of its indexes. Cancelled or failed,
// the file's size, the bytes past its last record and its header are put
// back, and so are the table's record count, position, state and record
// buffers. The writes of the batch go out without a flush between them,
// whatever the flush policy (a flush writes the header). A lock held elsewhere is waited for in the
// retry window and reported (1112). A journal that cannot be written, removed
// or played back is reported with subcode 1205 and its name. A report may raise (the engine's
// default handler does); the lock is released and the file put back as the exception passes.
// REQUIRES: the table is open for writing; `progressStep` above 0 when `progress` is given.
BatchOutcome AppendBatch(DbfFile& table, const uint8_t* records, int32_t count,
                         const BatchProgress& progress = {}, int32_t progressStep = 500);

}  // namespace vestrel
