#include "engine/access/vestrel_aliases.h"

#include <string>
#include <utility>

#include "dataset/database_error.h"
#include "engine/services/engine_start.h"
#include "platform/code_pages.h"

namespace vestrel {
namespace {

// Limits of the INI reader the alias file is read with: all key names of the
// section together, and one value.
constexpr size_t kMaxKeyNames = 8192;
constexpr size_t kMaxValue = 1023;

// Upper case of the letters a to z only.
std::string UpperAZ(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return platform::AnsiUpper(std::string(a)) == platform::AnsiUpper(std::string(b));
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The process-wide alias list and the engine start it was made for.
struct AliasList {
  std::vector<std::string> lines;
  uint32_t madeForStart = 0;
  bool made = false;
};

AliasList& List() {
  static AliasList list;
  return list;
}

// The line of alias `name` (after line 1), or 0.
size_t FindLine(const std::vector<std::string>& lines, std::string_view name) {
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (SameName(std::string_view(line).substr(0, eq), name)) return i;
  }
  return 0;
}

std::vector<std::string>& Lines() {
  AliasList& list = List();
  if (!list.made || list.madeForStart != EngineStartCount()) {
    list.lines.assign(1, kDefaultDirectory);
    for (const auto& [name, value] : ReadAliasSection(AliasFileText())) {
      const size_t at = FindLine(list.lines, name);
      if (value.empty()) {
        if (at != 0) list.lines.erase(list.lines.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (at != 0) {
        list.lines[at] = UpperAZ(name) + "=" + value;
      } else {
        list.lines.push_back(UpperAZ(name) + "=" + value);
      }
    }
    list.madeForStart = EngineStartCount();
    list.made = true;
  }
  return list.lines;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadAliasSection(std::string_view fileText) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (fileText.substr(0, 3) == "\xEF\xBB\xBF") fileText.remove_prefix(3);
  bool inSection = false;
  bool sectionSeen = false;
  size_t namesLength = 0;
  size_t start = 0;
  while (start <= fileText.size()) {
    size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) end = fileText.size();
    const std::string_view line = Trim(fileText.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string_view section =
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      // Only the first section of the name is read.
      inSection = !sectionSeen && SameName(section, "Alias");
      if (inSection) sectionSeen = true;
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name(Trim(line.substr(0, eq)));
    if (name.empty()) continue;
    // The names of the section fill one buffer; a name that no longer fits
    // ends the list there.
    if (namesLength + name.size() + 1 > kMaxKeyNames - 1) break;
    namesLength += name.size() + 1;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.size() > kMaxValue) value = value.substr(0, kMaxValue);
    // A name given twice reads the value of its first line each time.
    bool repeated = false;
    for (const auto& entry : entries) {
      if (SameName(entry.first, name)) {
        entries.emplace_back(name, entry.second);
        repeated = true;
        break;
      }
    }
    if (!repeated) entries.emplace_back(name, std::string(value));
  }
  return entries;
}

std::vector<std::string> AliasLines() { return Lines(); }

std::string AliasValue(std::string_view name) {
  const std::vector<std::string>& lines = Lines();
  const size_t at = FindLine(lines, name);
  if (at == 0) return std::string();
  return lines[at].substr(lines[at].find('=') + 1);
}

std::string DatabaseDirectory(const std::string& databaseName) {
  std::string directory;
  if (UpperAZ(databaseName) == UpperAZ(kDefaultDirectory)) {
    directory = EngineOptions().programFolder;
  } else {
    const std::string value = AliasValue(UpperAZ(databaseName));
    // A folder registered as an alias of itself stands for the name as it
    // is spelt now: folder names on this disk differ by case.
    directory = value.empty() || SameName(value, databaseName) ? databaseName : value;
  }
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

void RegisterDatabaseName(const std::string& value) {
  if (UpperAZ(value) == UpperAZ(kDefaultDirectory)) return;
  std::string folder = value;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return;
  if (!AliasValue(folder).empty()) return;
  Lines().push_back(UpperAZ(folder) + "=" + folder);
}

std::string VestrelErrorMessage(int32_t code, int32_t subcode, const char* text) {
  std::string message =
      "Vestrel Error " + std::to_string(code) + ", Subcode " + std::to_string(subcode) + "  ";
  if (text) message += text;
  return message;
}

void HandleVestrelError(const TgsVestrelError& handler, int32_t code, int32_t subcode,
                        const char* text, std::string* lastErrorText) {
  int32_t answer = code;
  if (handler) handler(answer, subcode, text ? text : "");
  if (answer == 0) return;
  // The message shows the code the engine reported, whatever the handler
  // made of it.
  const std::string message = VestrelErrorMessage(code, subcode, text);
  if (lastErrorText) *lastErrorText = message;
  throw dataset::EDatabaseError(message);
}

}  // namespace vestrel
