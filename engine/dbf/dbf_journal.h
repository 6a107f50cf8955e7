// The rollback journal of a batch of appends (dbf_batch_append.h): the file
// `<table>-journal` beside the table file, made whole and synced before the
// batch writes its first record, and removed once the batch's header is
// written and synced. That removal is the batch's commit. The journal holds
// what the batch changes: the table's length, the bytes from where the first
// new record goes up to that length (the end mark, or a piece of a record
// that a killed append left), the 32 header bytes, and who wrote it (process
// id and host name).
//
// A journal beside a table is a batch that has not committed. Records past
// its length do not count for any reader of this engine; and once its writer
// is gone (the table lock can be taken), the table is put back as the
// journal says and the journal removed: when the table is opened for writing,
// before an append, and before the next batch. Other programs do not know
// the journal and see the records of a batch at work.
//
// Internal to the table engine, single-threaded like DbfFile. The functions
// answer codes (0 = done) and report nothing; lastError is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process_identity.h"

namespace vestrel {

class DbfFile;

// What a journal holds.
struct JournalImage {
  uint32_t tableLength = 0;    // the table file's size before the batch
  uint32_t firstRecordAt = 0;  // where the batch's first record goes
  uint8_t header[32] = {};     // the header bytes before the batch
  // The file's bytes from firstRecordAt on, as far as the batch writes
  // (its records and an end mark) and at most to tableLength.
  std::vector<uint8_t> tail;
  platform::ProcessIdentity writer;
};

enum class JournalState : uint8_t {
  kNone,        // no journal: every whole record in the file counts
  kInProgress,  // its writer holds the table: the batch may still commit
  kStale,       // its writer is gone: the next open for writing rolls the table back
  kUnfit,       // a file of the journal's name that is no journal of this table: not used
};

struct JournalStatus {
  JournalState state = JournalState::kNone;
  JournalImage image;  // for kInProgress and kStale
};

// The journal's name: the table's name on disk and "-journal".
std::string JournalPath(const DbfFile& table);

// The journal state of `table`, for a check of the table. Changes nothing:
// the table lock is tried once, without waiting, and let go at once.
// REQUIRES: the table is open (Activate).
JournalStatus TableJournalState(DbfFile& table);

// The file length that whole records count up to while a journal that fits
// `header` (the table's first 32 bytes as they are now) lies beside the
// table; -1 without one.
int64_t JournalledLength(const DbfFile& table, const uint8_t* header);

// Rolls the table back and removes the journal when one lies beside it and
// its writer is gone. With `tableLockHeld` this object holds the table lock,
// so no writer is at work; otherwise the table lock is tried once (and held
// while the table is put back) or, where the file is not locked at all, the
// writer's process is looked for. Answers 0 when there is no journal or the
// table was put back (`*rolledBack` says which), kErrLockConflict while the
// writer is at work, kErrJournalUnfit for a journal that is not of this table
// (left alone), or the code of a failed step (the journal then stays, and
// the next try starts over). REQUIRES: the table's file is open for writing.
int32_t RecoverJournal(DbfFile& table, bool tableLockHeld, bool* rolledBack = nullptr);

// For a batch of `count` records under the table lock: the table as it is
// before them (the first goes after its recordCount records).
int32_t TakeJournalImage(DbfFile& table, int32_t count, JournalImage* image);
// Writes the journal whole and synced, with its folder's entry.
int32_t WriteJournal(const DbfFile& table, const JournalImage& image);
// Puts the table file back as `image` says (its length, tail and header,
// synced) and then removes the journal.
int32_t RollBack(DbfFile& table, const JournalImage& image);
// Removes the journal; 0 also when it is gone already. Its folder's entry is
// synced when it can be: a removal that does not survive a power failure
// only rolls a batch back.
int32_t RemoveJournal(const DbfFile& table);

}  // namespace vestrel
