/*
 * Copies a table and its memo file to backup files beside them, through handles that stay open
 * until both copies are done. BackUpTable finds and opens the table, learns from its first byte
 * which memo file belongs to it, opens that too and passes both handles to BackUpOpenTable, which
 * callers with handles of their own use directly. The first failure, a missing memo file aside,
 * ends the work and names the file at fault.
 */
#include "engine/dbf/table_backup.h"

#include "engine/dbf/memo_file.h"
#include "engine/services/file_names.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"

namespace vestrel {
namespace {

constexpr uint8_t kBackupOpenMode = platform::kAccessRead | platform::kShareExclusive;

// A handle of the file layer, closed once at the end of its scope.
class OpenHandle {
 public:
  OpenHandle() = default;
  ~OpenHandle() {
    if (handle != platform::kNoHandle) platform::CloseFile(handle);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  platform::Handle handle = platform::kNoHandle;
};

int32_t Failed(int32_t code, const std::string& file, TableBackup* made) {
  made->failed = file;
  return code;
}

}  // namespace

int32_t BackUpOpenTable(const std::string& tablePath, platform::Handle table, platform::Handle memo,
                        TableBackup* made) {
  TableBackup ignored;
  // A null `made` is pointed at a local, so the code below can write to it without a test.
  if (!made) made = &ignored;
  *made = {};
  const std::string onDisk = platform::FindOnDisk(tablePath);
  // Data that cannot be made again: on the disk before the old table may go.
  platform::WholeFileOptions options;
  options.sync = true;
  if (memo != platform::kNoHandle) {
    const std::string backup = DerivedFileName(onDisk, "TBK");
    if (int32_t code = platform::ReplaceFileWithCopy(backup, memo, options)) {
      return Failed(code, backup, made);
    }
    // Set only after the copy succeeded: when the table's copy fails next, the caller still sees
    // that the memo backup is new.
    made->memo = backup;
  }
  const std::string backup = DerivedFileName(onDisk, "BAK");
  if (int32_t code = platform::ReplaceFileWithCopy(backup, table, options)) {
    return Failed(code, backup, made);
  }
  made->table = backup;
  return 0;
}

int32_t BackUpTable(const std::string& tablePath, TableBackup* made) {
  TableBackup ignored;
  if (!made) made = &ignored;
  *made = {};
  const std::string onDisk = platform::FindOnDisk(tablePath);
  OpenHandle table;
  if (int32_t code = platform::OpenFile(onDisk, kBackupOpenMode, &table.handle)) {
    return Failed(code, onDisk, made);
  }
  uint8_t version = 0;
  uint32_t done = 0;
  if (int32_t code = platform::ReadAt(table.handle, 0, &version, 1, &done)) {
    return Failed(code, onDisk, made);
  }
  OpenHandle memo;
  // An empty file gives no version byte (`done` is 0), so no memo file is looked for and the table
  // is copied alone.
  const std::string memoName = done == 1 ? MemoFile::NameFor(onDisk, version) : std::string();
  if (!memoName.empty()) {
    const std::string memoOnDisk = platform::FindOnDisk(memoName);
    const int32_t code = platform::OpenFile(memoOnDisk, kBackupOpenMode, &memo.handle);
    // A table whose memo file is missing is backed up alone.
    if (code != 0 && code != platform::kErrorFileNotFound) return Failed(code, memoOnDisk, made);
  }
  return BackUpOpenTable(onDisk, table.handle, memo.handle, made);
}

}  // namespace vestrel
