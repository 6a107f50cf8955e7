#include "tools/dbftool_commands.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/table_check.h"
#include "engine/dbf/table_pack.h"
#include "engine/services/engine_error.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "engine/services/table_code_page.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "tools/json_lines.h"
#include "tools/read_ahead_table.h"
#include "tools/record_json.h"
#include "tools/text_codec.h"
#include "tools/tool_errors.h"

namespace wareloom {
namespace {

constexpr uint8_t kSharedRead = platform::kAccessRead | platform::kShareDenyNone;
constexpr uint8_t kSharedReadWrite = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: dbftool info FILE\n"
    "       dbftool dump FILE [--all] [--ansi | --codepage N]\n"
    "       dbftool create FILE [--kind dbase3|dbase4|foxpro2] [--codepage N]\n"
    "                           NAME;TYPE;WIDTH;DECIMALS ...\n"
    "       dbftool append FILE [--ansi | --codepage N] [--protocol default|db4|clip|fox]\n"
    "                                                (JSON lines on standard input)\n"
    "       dbftool lock FILE (--record N | --table | --append | --header)\n"
    "                    [--protocol default|db4|clip|fox] --hold SECONDS\n"
    "       dbftool lock FILE --range OFFSET LENGTH --hold SECONDS\n"
    "       dbftool probe FILE                      (whether locking is on, and why)\n"
    "       dbftool check FILE                      (reports what is inconsistent; changes "
    "nothing)\n"
    "       dbftool help | --help | -h\n";

int Usage(const std::string& why = "") {
  if (!why.empty()) std::fprintf(ToolErrorStream(), "dbftool: %s\n", why.c_str());
  std::fputs(kUsageText, ToolErrorStream());
  return kUsage;
}

// A message on the way that does not fail the command.
void Note(const std::string& what) {
  std::fprintf(ToolErrorStream(), "dbftool: %s\n", what.c_str());
}

int Fail(const std::string& why) {
  Note(why);
  return kFailure;
}

// The status of a command that has run to its end: failed when the engine
// reported anything on the way.
int Finish() { return EngineFailed() ? kFailure : 0; }

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > max) return false;
  *out = value;
  return true;
}

// The lock protocols by their names on the command line.
bool ParseProtocol(const std::string& name, uint8_t* protocol) {
  static const char* const kNames[] = {"default", "db4", "clip", "fox"};
  for (uint8_t p = 0; p < 4; ++p) {
    if (name == kNames[p]) {
      *protocol = p;
      return true;
    }
  }
  return false;
}

// Opens a table for use; nullptr after the engine has reported why.
template <typename Table = vestrel::DbfFile>
std::unique_ptr<Table> OpenTable(const std::string& name, uint8_t mode) {
  auto table = std::make_unique<Table>(name, mode);
  if (table->kindTag != vestrel::kKindDbfFile) return nullptr;
  if (!table->Activate()) return nullptr;
  return table;
}

// The code page given with --codepage: a number ("866") or a name as a
// .cpg holds it ("CP1251", "UTF-8"); 0 when it names no supported page.
int ParseCodePage(const std::string& text) { return vestrel::CpgTextPage(text); }

// The options that choose the code page of a table's text: --ansi (Windows-
// 1252) and --codepage N override what the table declares. False after a
// usage message; `i` is moved past a value.
bool CodePageOption(const std::vector<std::string>& args, size_t& i, int* page, int* status) {
  if (args[i] == "--ansi") {
    *page = platform::kCodePage1252;
    return true;
  }
  if (++i == args.size()) {
    *status = Usage("--codepage needs a code page");
    return false;
  }
  *page = ParseCodePage(args[i]);
  if (*page == 0) {
    *status = Usage("unknown code page " + args[i]);
    return false;
  }
  return true;
}

// The declared code page of an open table, its odd declarations said once.
vestrel::TableCodePage DeclaredCodePage(const vestrel::DbfFile& table) {
  vestrel::TableCodePage page = vestrel::ReadTableCodePage(table.DiskName(), table.headerImage[29]);
  if (!page.notice.empty()) Note(page.notice);
  return page;
}

// "1251 (Windows Cyrillic)".
std::string PageText(int page) {
  return std::to_string(page) + " (" + platform::CodePageTitle(page) + ")";
}

const char* KindName(uint8_t version) {
  switch (version) {
    case vestrel::kVersionPlain:
      return "table without memo fields (dBASE III, dBASE IV or FoxPro 2)";
    case vestrel::kVersionDBase3Memo:
      return "dBASE III with memo file";
    case vestrel::kVersionDBase4Memo:
      return "dBASE IV with memo file";
    case vestrel::kVersionFoxPro2Memo:
      return "FoxPro 2 with memo file";
    case vestrel::kVersionVisualFoxPro:
      return "Visual FoxPro";
    default:
      return "unknown";
  }
}

// The memo file beside the table as it is on disk (found without regard to
// case), or, when it is missing, the name the engine gives it; `exists` says
// which.
std::string MemoFileOf(const vestrel::DbfFile& table, bool* exists) {
  const std::string wanted = vestrel::MemoFile::NameFor(table.DiskName(), table.versionByte);
  platform::FileAttributes attributes;
  *exists = platform::GetAttributes(wanted, &attributes) == 0 && attributes.exists;
  return *exists ? platform::FindOnDisk(wanted) : wanted;
}

int Info(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() != 2) return Usage();
  auto table = OpenTable(args[1], kSharedRead);
  if (!table) return kFailure;
  const vestrel::TableCodePage page = DeclaredCodePage(*table);
  const ByteCodec codec(page.page);
  const uint8_t* h = table->headerImage;
  const uint32_t headerCount =
      h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint32_t>(h[7]) << 24);
  std::fprintf(out, "file: %s\n", table->DiskName().c_str());
  std::fprintf(out, "version: 0x%02X\n", table->versionByte);
  std::fprintf(out, "kind: %s\n", KindName(table->versionByte));
  std::fprintf(out, "records: %d\n", table->recordCount);
  std::fprintf(out, "records in header: %u\n", headerCount);
  std::fprintf(out, "last update bytes (year, month, day): %u %u %u\n", h[1], h[2], h[3]);
  std::fprintf(out, "header length: %d\n", table->headerLength);
  std::fprintf(out, "record length: %d\n", table->recordLength);
  char driver[8];
  std::snprintf(driver, sizeof driver, "0x%02X", page.languageDriver);
  std::string from = "none declared";
  if (page.source == vestrel::CodePageSource::kLanguageDriver) {
    from = std::string("from byte 29 (language driver ") + driver + ")";
  } else if (page.source == vestrel::CodePageSource::kCpgFile) {
    from = "from " + page.cpgPath + " (\"" + page.cpgText + "\")";
  }
  std::fprintf(out, "code page: %s, %s\n", PageText(page.page).c_str(), from.c_str());
  std::fprintf(out, "language driver (byte 29): %s\n", driver);
  if (table->hasMemo) {
    bool exists = false;
    const std::string memo = MemoFileOf(*table, &exists);
    std::fprintf(out, "memo file: %s%s\n", memo.c_str(), exists ? "" : " (missing)");
  } else {
    std::fprintf(out, "memo file: none\n");
  }
  std::fprintf(out, "fields: %d\n", table->fieldCount);
  for (const vestrel::FieldDescriptor& field : table->fields) {
    std::string name;
    const std::string raw = field.Name();
    codec.AppendUtf8(name, reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    // A type byte that is no printable character (0x00 in some damaged or
    // odd tables) is shown in hex, never written raw to the terminal.
    const auto type = static_cast<unsigned char>(field.type);
    char typeText[8];
    if (type > 0x20 && type < 0x7F) {
      std::snprintf(typeText, sizeof typeText, "%c", type);
    } else {
      std::snprintf(typeText, sizeof typeText, "0x%02X", type);
    }
    // Padded to 11 characters, not bytes, so that names in other scripts line up.
    size_t characters = 0;
    for (const char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < 11) name.append(11 - characters, ' ');
    std::fprintf(out, "%4u  %s %s %3u %3u\n", field.number, name.c_str(), typeText, field.width,
                 field.decimals);
  }
  return Finish();
}

int Dump(const std::vector<std::string>& args, std::FILE* out) {
  bool all = false;
  int forced = 0, status = 0;
  std::string file;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--all") {
      all = true;
    } else if (args[i] == "--ansi" || args[i] == "--codepage") {
      if (!CodePageOption(args, i, &forced, &status)) return status;
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      return Usage("unknown argument " + args[i]);
    }
  }
  if (file.empty()) return Usage();
  // The dump walks the table once, front to back: read it in large chunks.
  auto table = OpenTable<ReadAheadTable>(file, kSharedRead);
  if (!table) return kFailure;
  if (!table->hasMemo && table->versionByte == vestrel::kVersionVisualFoxPro) {
    // Some writers leave the memo flag of a Visual FoxPro table clear though
    // its memo fields point into the memo file beside it; read them there.
    bool hasMemoField = false;
    for (const vestrel::FieldDescriptor& field : table->fields) {
      hasMemoField |= field.type == 'M' || field.type == 'G';
    }
    bool exists = false;
    if (hasMemoField) MemoFileOf(*table, &exists);
    table->hasMemo = exists;
  }
  const int declared = DeclaredCodePage(*table).page;
  const ByteCodec codec(forced ? forced : declared);
  RecordDumper dumper(*table, codec);
  JsonLineWriter writer(out);
  for (int32_t n = 1;; ++n) {
    if (!table->ReadRecord(n)) {
      if (!table->EndFlag) return Fail("record " + std::to_string(n) + " could not be read");
      break;
    }
    if (!all && table->recordBuffer[0] == '*') continue;
    dumper.Write(writer, n);
  }
  if (!writer.Flush()) return Fail("output could not be written");
  return Finish();
}

// The widest numeric field that dBASE programs read.
constexpr int kMaxNumericWidth = 20;

// NAME;TYPE;WIDTH;DECIMALS, all four parts, the numbers 0-255, a type that
// the engine writes and that peers read, and a field they can read; an empty
// answer when it is one, otherwise what is wrong with it.
std::string ParseDefinition(const std::string& text, std::string* name, char* type, int* width,
                            int* decimals) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t semi = text.find(';', start);
    parts.push_back(text.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  unsigned long long w = 0, d = 0;
  if (parts.size() != 4 || parts[0].empty() || parts[1].size() != 1 ||
      !ParseUnsigned(parts[2], 255, &w) || !ParseUnsigned(parts[3], 255, &d)) {
    return "NAME;TYPE;WIDTH;DECIMALS expected, the numbers 0-255";
  }
  for (const char c : parts[0]) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return "a field name cannot hold a blank or a control character";
  }
  char t = parts[1][0];
  if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
  if (std::string_view("CNFDLMBG").find(t) == std::string_view::npos) {
    return std::string("unknown type ") + parts[1] + " (C, N, F, D, L, M, B or G)";
  }
  // D, L, M, B and G have widths of their own; the others keep theirs.
  if (t == 'C' || t == 'N' || t == 'F') {
    if (w == 0) return "a width of at least 1 is needed";
    if (t != 'C' && w > kMaxNumericWidth) {
      return "a numeric field is at most " + std::to_string(kMaxNumericWidth) + " wide";
    }
    if (t != 'C' && d >= w) return "the decimals of a numeric field must be fewer than its width";
  }
  *name = parts[0];
  *type = t;
  *width = static_cast<int>(w);
  *decimals = static_cast<int>(d);
  return "";
}

int Create(const std::vector<std::string>& args) {
  std::string file;
  vestrel::DbfKind kind = vestrel::DbfKind::DBaseIII;
  int page = platform::kCodePage437;
  std::vector<std::string> definitions;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--codepage") {
      int status = 0;
      if (!CodePageOption(args, i, &page, &status)) return status;
      if (vestrel::LanguageDriverOf(page) == 0) {
        return Usage("code page " + args[i] + " has no language driver id to declare it");
      }
    } else if (args[i] == "--kind") {
      if (++i == args.size()) return Usage("--kind needs a value");
      if (args[i] == "dbase3") {
        kind = vestrel::DbfKind::DBaseIII;
      } else if (args[i] == "dbase4") {
        kind = vestrel::DbfKind::DBaseIV;
      } else if (args[i] == "foxpro2") {
        kind = vestrel::DbfKind::FoxPro2;
      } else {
        return Usage("unknown kind " + args[i]);
      }
    } else if (file.empty()) {
      file = args[i];
    } else {
      definitions.push_back(args[i]);
    }
  }
  if (file.empty() || definitions.empty()) return Usage("a file and at least one field needed");
  struct Definition {
    std::string name;
    char type;
    int width, decimals;
  };
  std::vector<Definition> fields;
  for (const std::string& text : definitions) {
    Definition d;
    const std::string wrong = ParseDefinition(text, &d.name, &d.type, &d.width, &d.decimals);
    if (!wrong.empty()) return Usage("field definition \"" + text + "\": " + wrong);
    // Names as the creator writes them: cut to 10 characters, upper-cased.
    const std::string cut = platform::AnsiUpper(d.name.substr(0, 10));
    for (const Definition& earlier : fields) {
      if (platform::AnsiUpper(earlier.name.substr(0, 10)) == cut) {
        return Usage("field name " + cut + " given twice");
      }
    }
    fields.push_back(d);
  }
  // The creator runs CreateTable when it is destroyed without having run it,
  // and creating empties an existing file: it stays disarmed until every
  // check has passed, so that no return on the way replaces a table.
  vestrel::DbfCreator creator(file, kind);
  creator.enabled = false;
  creator.languageDriver = vestrel::LanguageDriverOf(page);
  // The engine finds a name without regard to case: a table is never
  // replaced by accident, whatever the spelling.
  // Messages name a file as it is on disk.
  if (vestrel::FileExists(creator.fileName)) {
    return Fail(platform::FindOnDisk(creator.fileName) + " already exists");
  }
  for (const Definition& d : fields) {
    if (!creator.AddField(d.name, d.type, d.width, d.decimals)) return kFailure;
  }
  // Nor the memo file of a table that is not there (moved away, or being
  // restored): its memos would be lost as well.
  if (creator.hasMemo && vestrel::FileExists(creator.MemoFileName())) {
    return Fail(platform::FindOnDisk(creator.MemoFileName()) + " already exists");
  }
  for (const Definition& d : fields) {
    if (d.name.size() > 10) {
      Note("field name " + d.name + " cut to " + platform::AnsiUpper(d.name.substr(0, 10)));
    }
  }
  creator.enabled = true;
  creator.CreateTable();
  if (!creator.file || creator.file->kindTag != vestrel::kKindDiskFile) {
    return EngineFailed() ? kFailure : Fail("the table could not be created");
  }
  return Finish();
}

// Reads one line of any length; false at the end of the input.
bool ReadLine(std::FILE* in, std::string* line) {
  line->clear();
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, in) != nullptr) {
    line->append(chunk);
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
  }
  return !line->empty();
}

int Append(const std::vector<std::string>& args, std::FILE* in) {
  int forced = 0, status = 0;
  uint8_t protocol = 0;
  std::string file;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--ansi" || args[i] == "--codepage") {
      if (!CodePageOption(args, i, &forced, &status)) return status;
    } else if (args[i] == "--protocol") {
      if (++i == args.size()) return Usage("--protocol needs a value");
      if (!ParseProtocol(args[i], &protocol)) return Usage("unknown protocol " + args[i]);
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      return Usage("unknown argument " + args[i]);
    }
  }
  if (file.empty()) return Usage();
  auto table = OpenTable(file, kSharedReadWrite);
  if (!table) return kFailure;
  table->SetLockProtocol(protocol);
  const int declared = DeclaredCodePage(*table).page;
  const ByteCodec codec(forced ? forced : declared);
  RecordLoader loader(*table, codec);
  std::string line, error;
  std::vector<JsonMember> members;
  for (int lineNumber = 1; ReadLine(in, &line); ++lineNumber) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!ParseJsonObject(line, &members, &error) || !loader.Append(members, &error)) {
      return Fail("line " + std::to_string(lineNumber) + ": " + error);
    }
    if (EngineFailed()) return kFailure;
  }
  if (!table->Close()) return EngineFailed() ? kFailure : Fail("the table could not be closed");
  return Finish();
}

void Hold(unsigned long long seconds, std::FILE* out) {
  std::fprintf(out, "locked\n");
  std::fflush(out);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

int LockRange(const std::string& file, unsigned long long offset, unsigned long long length,
              unsigned long long seconds, std::FILE* out) {
  vestrel::DiskFile disk(file, kSharedReadWrite);
  ++disk.reportSuppress;
  disk.Open();
  --disk.reportSuppress;
  if (disk.lastError != 0) return Fail("open failed: " + std::to_string(disk.lastError));
  if (!disk.LockRegion(static_cast<uint32_t>(offset), static_cast<uint32_t>(length))) {
    return Fail("lock failed: " + std::to_string(disk.lastError));
  }
  Hold(seconds, out);
  disk.Unlock();
  disk.Close();
  return 0;
}

int Lock(const std::vector<std::string>& args, std::FILE* out) {
  enum class What { kNone, kRecord, kTable, kAppend, kHeader, kRange } what = What::kNone;
  std::string file;
  unsigned long long record = 0, offset = 0, length = 0, seconds = 0;
  bool held = false;
  uint8_t protocol = 0;
  const auto choose = [&](What w) {
    if (what != What::kNone) return false;
    what = w;
    return true;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasNext = i + 1 < args.size();
    if (a == "--record") {
      if (!choose(What::kRecord) || !hasNext || !ParseUnsigned(args[++i], 0x7FFFFFFF, &record) ||
          record == 0) {
        return Usage("--record needs a record number");
      }
    } else if (a == "--table" || a == "--append" || a == "--header") {
      if (!choose(a == "--table" ? What::kTable : a == "--append" ? What::kAppend : What::kHeader))
        return Usage("one lock at a time");
    } else if (a == "--range") {
      if (!choose(What::kRange) || i + 2 >= args.size() ||
          !ParseUnsigned(args[i + 1], 0xFFFFFFFF, &offset) ||
          !ParseUnsigned(args[i + 2], 0xFFFFFFFF, &length)) {
        return Usage("--range needs an offset and a length");
      }
      i += 2;
    } else if (a == "--protocol") {
      if (!hasNext) return Usage("--protocol needs a value");
      if (!ParseProtocol(args[++i], &protocol)) return Usage("unknown protocol " + args[i]);
    } else if (a == "--hold") {
      if (!hasNext || !ParseUnsigned(args[++i], 1000000000ull, &seconds)) {
        return Usage("--hold needs a number of seconds");
      }
      held = true;
    } else if (file.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      return Usage("unknown argument " + a);
    }
  }
  if (file.empty() || what == What::kNone || !held) return Usage();
  if (what == What::kRange) return LockRange(file, offset, length, seconds, out);

  auto table = OpenTable(file, kSharedReadWrite);
  if (!table) return kFailure;
  table->SetLockProtocol(protocol);
  switch (what) {
    case What::kRecord:
      if (!table->GoToRecord(static_cast<int32_t>(record))) {
        return EngineFailed() ? kFailure
                              : Fail("the table has no record " + std::to_string(record));
      }
      if (!table->LockRecord()) return kFailure;
      break;
    case What::kTable:
      if (!table->LockTable()) return kFailure;
      break;
    case What::kAppend:
      if (!table->LockAppend()) return kFailure;
      break;
    case What::kHeader: {
      const int32_t code = table->LockHeader(true);
      if (code >= 2) {
        const std::string message =
            vestrel::EngineErrorMessage(code, 1201, table->DiskName().c_str());
        return Fail(message);
      }
      Hold(seconds, out);
      table->LockHeader(false);
      return Finish();
    }
    default:
      break;
  }
  Hold(seconds, out);
  table->ReleaseLock();
  return Finish();
}

int Probe(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() != 2) return Usage();
  vestrel::DiskFile disk(args[1], kSharedReadWrite);
  ++disk.reportSuppress;
  disk.Open();
  --disk.reportSuppress;
  if (disk.lastError != 0) return Fail("open failed: " + std::to_string(disk.lastError));
  // Which of the probe's outcomes decided: a byte 0 held by another program
  // keeps locking on (that program takes part in it), only a file system
  // that cannot lock turns it off.
  const char* why = "not probed";
  switch (disk.lockProbe) {
    case vestrel::LockProbe::kFree:
      why = "byte 0 is free";
      break;
    case vestrel::LockProbe::kHeldElsewhere:
      why = "byte 0 is held by another program";
      break;
    case vestrel::LockProbe::kUnsupported:
      why = "the file system cannot lock";
      break;
    case vestrel::LockProbe::kNotRun:
      why = disk.readOnly ? "not probed: the file is read-only" : "not probed";
      break;
  }
  std::fprintf(out, "locking %s: %s\n", disk.lockingEnabled ? "enabled" : "disabled", why);
  return 0;
}

// "1 record", "3 records".
std::string Count(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int Check(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() != 2 || args[1].rfind("--", 0) == 0) return Usage();
  const vestrel::CheckResult result =
      vestrel::CheckTable(args[1], [out](const vestrel::CheckFinding& finding) {
        std::string line = finding.note ? "note: " : "";
        if (finding.record > 0) line += "record " + std::to_string(finding.record) + ": ";
        std::fprintf(out, "%s%s\n", line.c_str(), finding.text.c_str());
      });
  std::string what = Count(result.records, "record", "records");
  if (result.deleted > 0) what += " (" + std::to_string(result.deleted) + " deleted)";
  what += ", " + Count(result.memos, "memo", "memos");
  std::string summary;
  if (result.code != 0) {
    const char* meaning = ReportMeaning(result.code, vestrel::kSubRead);
    summary =
        "check stopped: " + std::string(meaning ? meaning : "error " + std::to_string(result.code));
    if (result.problems > 0)
      summary += "; " + Count(result.problems, "problem", "problems") + " found";
  } else if (result.problems == 0) {
    summary = "sound: " + what;
  } else {
    summary = Count(result.problems, "problem", "problems") + " found: " + what;
  }
  if (result.notes > 0) summary += "; " + Count(result.notes, "note", "notes");
  std::fprintf(out, "%s: %s\n", result.path.c_str(), summary.c_str());
  return result.code == 0 && result.problems == 0 ? 0 : kFailure;
}

int Pack(const std::vector<std::string>& args, std::FILE* out) {
  std::string file;
  vestrel::PackOptions options;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--no-backup") {
      options.backup = false;
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      return Usage("unknown argument " + args[i]);
    }
  }
  if (file.empty()) return Usage();
  vestrel::PackOutcome outcome = vestrel::PackTable(file, options);
  if (outcome.code == vestrel::kErrLockConflict && !outcome.committed) {
    // An import that was cut off: the engine's open for writing takes its
    // records back, and then the table can be compacted.
    if (!OpenTable(file, kSharedReadWrite)) return kFailure;
    outcome = vestrel::PackTable(file, options);
  }
  const std::string text = vestrel::PackOutcomeText(outcome);
  if (outcome.code != 0) return Fail(text);
  std::fprintf(out, "%s\n", text.c_str());
  return 0;
}

}  // namespace

int RunDbftool(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
               std::FILE* err) {
  SetToolErrorStream(err);
  ClearEngineFailure();
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsageText, out);
    return 0;
  }
  if (command == "info") return Info(args, out);
  if (command == "dump") return Dump(args, out);
  if (command == "create") return Create(args);
  if (command == "append") return Append(args, in);
  if (command == "lock") return Lock(args, out);
  if (command == "probe") return Probe(args, out);
  if (command == "check") return Check(args, out);
  if (command == "pack") return Pack(args, out);
  return Usage("unknown command " + command);
}

}  // namespace wareloom
