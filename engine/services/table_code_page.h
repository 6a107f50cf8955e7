// The code page a table declares: the language driver id in header byte 29
// and a `.cpg` file beside the table (as GIS programs write one, naming the
// page: "850", "CP1252", "UTF-8", "ISO-8859-1"). A table that declares
// nothing is read as code page 437, as the engine always has.
//
// Rules: a `.cpg` that names a supported page decides, byte 29 otherwise; a
// language driver id that is not known, a `.cpg` that names no supported
// page, and a byte 29 that names another page than the `.cpg` (but 0x57, the
// "ANSI" id that ESRI programs write into every table) are each told once in
// `notice` (nothing is rewritten; the table is read by the rule).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestrel {

enum class CodePageSource : uint8_t { kNone, kLanguageDriver, kCpgFile };

// "none", "byte 29", ".cpg".
const char* CodePageSourceName(CodePageSource source);

struct TableCodePage {
  int page = 437;  // the page the table's character data is in
  CodePageSource source = CodePageSource::kNone;
  uint8_t languageDriver = 0;  // header byte 29 as read
  int driverPage = 0;          // its page; 0 for id 0 or an unknown id
  std::string cpgPath;         // the `.cpg` as found on disk; empty when none
  std::string cpgText;         // its first line without blanks; empty when none
  int cpgPage = 0;             // the page it names; 0 when none is understood
  std::string notice;          // told once when the table opens; empty when all agree

  bool Declared() const { return source != CodePageSource::kNone; }
};

// The page of a language driver id; 0 for 0 and for an id not known.
int LanguageDriverPage(uint8_t id);
// The id written into tables of `page`: one that python3-dbf, dbfread and
// GDAL all read where there is one; 0 for a page without an id.
uint8_t LanguageDriverOf(int page);

// The supported page a `.cpg` text names ("850", "CP850", "IBM850", "OEM 850",
// "ANSI 1251", "Windows-1250", "UTF-8", "ISO-8859-1", "Latin1", any case,
// blanks around ignored); 0 when it names none.
int CpgTextPage(std::string_view text);

// The declaration from byte 29 and the `.cpg` text (`cpgFound` false: there
// is none). `tableName` names the table in the notice.
TableCodePage ResolveCodePage(uint8_t languageDriver, bool cpgFound, std::string_view cpgText,
                              std::string_view tableName);

// The `.cpg` of a table file: its name with the extension ".cpg" (".CPG"
// beside an upper-case extension), found without regard to case.
std::string CpgFileName(std::string_view tablePath);

// Reads the `.cpg` beside `tablePath` (its first line, at most 256 bytes)
// and resolves the declaration with `languageDriver`. A `.cpg` that cannot be
// read counts as one that names no page.
TableCodePage ReadTableCodePage(const std::string& tablePath, uint8_t languageDriver);

}  // namespace vestrel
