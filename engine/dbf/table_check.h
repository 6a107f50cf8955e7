// CheckTable: reads a table file and its memo file, shared and read-only,
// and reports every inconsistency it finds, each with the record it concerns:
// the header against the file's length, the end mark, deletion marks,
// numbers, dates and logical values that do not read, memo block numbers
// that lead outside the memo file or into its header, memos that two records
// share, a dBASE IV free chain that loops or overlaps, blocks that neither a
// record nor the free chain holds (space lost, not data), and the journal
// files that a cut-off import or compacting leaves beside the table. It
// changes nothing: no lock is taken, no journal is acted on, and no file is
// written. Single-threaded; answers codes, never reports through the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vestrel {

struct CheckFinding {
  // The record it concerns, 1 for the first; 0 for the table or memo file as
  // a whole.
  int32_t record = 0;
  // In words. Bytes of the file are shown in double quotes, printable ASCII
  // as it is and every other byte as \xNN.
  std::string text;
  // A note is no inconsistency: something other programs write too and that
  // loses nothing (no end mark after the last record, a deletion mark of
  // 0x00, memo space that nothing holds any more).
  bool note = false;
};

struct CheckResult {
  // 0 when the files could be read; otherwise the Windows or engine code of
  // the failure that stopped the check (2: the table file is missing), and
  // the findings so far stand.
  int32_t code = 0;
  std::string path;      // the table file as it is on disk
  int32_t records = 0;   // whole records in the file
  int32_t deleted = 0;   // of them marked deleted
  int32_t memos = 0;     // memo fields that point at a memo
  int64_t problems = 0;  // findings that are not notes
  int64_t notes = 0;
};

// Called once for each finding, in the order of the file.
using CheckSink = std::function<void(const CheckFinding&)>;

// Checks the table `name` (as the engine opens it: ".DBF" added when it has
// no extension) and the memo file its kind gives it.
CheckResult CheckTable(const std::string& name, const CheckSink& sink);

}  // namespace vestrel
