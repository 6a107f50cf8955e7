// AppendUndo: what an append writes over at the end of a table file (its size
// and the bytes past its last whole record: the end mark and, after a program
// was killed in the middle of an append, a piece of a record), kept until the
// append is complete and put back when it is not. Each append takes its
// record back through it; a batch of appends is taken back whole through its
// rollback journal (dbf_journal.h).
// Internal to the table engine. Single-threaded, like DbfFile.
#pragma once

#include <cstdint>
#include <vector>

namespace vestrel {

class DbfFile;

class AppendUndo {
 public:
  // Keeps what lies at and past `at`, the offset of the first new record,
  // for writes of up to `length` bytes from there. `knownSize` is the file
  // size when the caller has just read it (-1: read it here). A size of one
  // byte past `at` is the end mark, put back without being read. Reads go
  // to the file itself, not to a read-ahead buffer of a descendant, and are
  // not reported: a failure leaves nothing to put back (Known() false).
  // REQUIRES: the lock that serialises appends is held (the header lock, or
  // the table lock), so the bytes past the old end are this program's own.
  AppendUndo(DbfFile& file, int32_t at, int32_t length, int32_t knownSize);
  // Puts back unless kept; also when a report raises on the way out.
  ~AppendUndo();
  AppendUndo(const AppendUndo&) = delete;
  AppendUndo& operator=(const AppendUndo&) = delete;

  // False when the end of the file could not be read.
  bool Known() const { return size_ >= 0; }
  // The file size when the undo was made (-1 when not known).
  int32_t size() const { return size_; }
  void Keep() { keep_ = true; }
  // Puts the size and the bytes back now (the size first: the bytes put back
  // lie inside it and need no room), quietly, with lastError kept; then
  // nothing is left to do at the end.
  void Undo();

 private:
  DbfFile& file_;
  int32_t at_;
  int32_t size_ = -1;  // -1: the old end is unknown, nothing is undone
  std::vector<uint8_t> tail_;
  bool keep_ = false;
};

}  // namespace vestrel
