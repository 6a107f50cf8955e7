// The journal of a switch is text:
//
//   wareloom pack switch
//   catalog.bak-pack<TAB>catalog.bak
//   catalog.dbf-pack<TAB>catalog.dbf
//   catalog.dbt-pack<TAB>catalog.dbt
//   end
//
// Names only, in the table's folder. A journal is read only when every line
// is one of these renames, so a file of its name cannot move anything else.
#include "engine/dbf/pack_switch.h"

#include <initializer_list>
#include <string_view>

#include "engine/services/file_names.h"
#include "platform/file_io.h"
#include "platform/folder_entries.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"

namespace vestrel {
namespace {

constexpr std::string_view kFirstLine = "wareloom pack switch";
constexpr std::string_view kLastLine = "end";
constexpr std::string_view kPacked = "-pack";
// A journal names a few files; anything longer is no journal of ours.
constexpr uint64_t kMaxJournalBytes = 16 * 1024;

bool Exists(const std::string& path) {
  platform::FileAttributes attributes;
  return platform::GetAttributes(path, &attributes) == 0 && attributes.exists;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsDerived(const std::string& tableName, const std::string& name,
               std::initializer_list<const char*> extensions) {
  for (const char* extension : extensions) {
    if (SameIgnoringAsciiCase(name, DerivedFileName(tableName, extension))) return true;
  }
  return false;
}

// Whether a switch of the table may put a file of this name in place: the
// table itself, a memo file or a backup of it.
bool MayReplace(const std::string& tableName, const std::string& name) {
  return name == tableName || IsDerived(tableName, name, {"DBT", "FPT", "BAK", "TBK"});
}

std::string Encode(const PackRenames& renames) {
  std::string text(kFirstLine);
  text += '\n';
  for (const auto& [from, to] : renames) text += NameOf(from) + '\t' + NameOf(to) + '\n';
  text += kLastLine;
  text += '\n';
  return text;
}

// The renames of the table's journal; false when it has none (`code` 2) or
// it is none of this table's (unreadable, or not in the form above).
bool ReadJournal(const std::string& tableDiskName, PackRenames* renames, int32_t* code) {
  renames->clear();
  const std::string journal = PackJournalPath(tableDiskName);
  // Looked for first: every open of a table asks, and the read is the more
  // costly call (and one that the fault switch counts among the opens).
  if (!Exists(journal)) {
    *code = platform::kErrorFileNotFound;
    return false;
  }
  std::string bytes;
  platform::FileKind kind;
  *code = platform::ReadRegularFile(journal, kMaxJournalBytes, &bytes, &kind);
  if (*code != 0) return false;
  const std::string folder = FolderOf(tableDiskName);
  const std::string table = NameOf(tableDiskName);
  std::string_view rest = bytes;
  bool first = true, ended = false;
  while (!rest.empty() && !ended) {
    const size_t newline = rest.find('\n');
    if (newline == std::string_view::npos) return false;
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    if (line == kLastLine) {
      ended = true;
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    const std::string from(line.substr(0, tab));
    const std::string to(line.substr(tab + 1));
    if (to.find('/') != std::string::npos || from != to + std::string(kPacked) ||
        !MayReplace(table, to)) {
      return false;
    }
    renames->emplace_back(folder + from, folder + to);
  }
  return ended && rest.empty();
}

// The table file held open exclusively for as long as the object lives.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const std::string& path) {
    code_ =
        platform::OpenFile(path, platform::kAccessReadWrite | platform::kShareExclusive, &handle_);
  }
  ~ExclusiveHold() {
    if (handle_ != platform::kNoHandle) platform::CloseFile(handle_);
  }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  int32_t code() const { return code_; }

 private:
  platform::Handle handle_ = platform::kNoHandle;
  int32_t code_ = 0;
};

}  // namespace

std::string PackJournalPath(const std::string& tableDiskName) {
  return tableDiskName + "-packjournal";
}

std::string PackedPath(const std::string& path) { return path + std::string(kPacked); }

PackJournalState ReadPackJournalState(const std::string& tableDiskName) {
  PackRenames renames;
  int32_t code = 0;
  if (ReadJournal(tableDiskName, &renames, &code)) return PackJournalState::kSwitching;
  return Exists(PackedPath(tableDiskName)) ? PackJournalState::kLeftOver : PackJournalState::kNone;
}

int32_t CommitSwitch(const std::string& tableDiskName, const PackRenames& renames) {
  platform::WholeFileOptions options;
  options.sync = true;
  options.newMode = 0600;
  return platform::ReplaceFileWhole(PackJournalPath(tableDiskName), Encode(renames), options);
}

int32_t FinishSwitch(const std::string& tableDiskName, const PackRenames& renames,
                     bool* backupLost) {
  const std::string table = NameOf(tableDiskName);
  for (const auto& [from, to] : renames) {
    const int32_t code = platform::RenameFile(from, to);
    // Gone: renamed before the switch was cut off.
    if (code == 0 || code == platform::kErrorFileNotFound) continue;
    if (!IsDerived(table, NameOf(to), {"BAK", "TBK"})) return code;
    platform::RemoveFile(from);
    if (backupLost) *backupLost = true;
  }
  const std::string journal = PackJournalPath(tableDiskName);
  // The renames reach the disk before the journal goes: after a power
  // failure either the journal is there to do them again or they are done.
  if (int32_t code = platform::SyncFolderOf(journal)) return code;
  if (int32_t code = platform::RemoveFile(journal)) return code;
  platform::SyncFolderOf(journal);
  return 0;
}

void RemovePackFiles(const PackRenames& renames) {
  for (const auto& rename : renames) platform::RemoveFile(rename.first);
  if (!renames.empty()) platform::SyncFolderOf(renames.front().first);
}

int32_t FinishInterruptedPack(const std::string& tableDiskName) {
  PackRenames renames;
  int32_t code = 0;
  if (!ReadJournal(tableDiskName, &renames, &code)) return 0;
  ExclusiveHold hold(tableDiskName);
  if (hold.code() != 0) return hold.code();
  // Read again under the hold: a packer or another program settling it may
  // have finished meanwhile.
  if (!ReadJournal(tableDiskName, &renames, &code)) return 0;
  return FinishSwitch(tableDiskName, renames);
}

}  // namespace vestrel
