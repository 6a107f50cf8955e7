#include "engine/services/table_code_page.h"

#include <cctype>
#include <cstdio>

#include "engine/services/file_names.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"

namespace vestrel {

namespace {

// The language driver ids of dBASE, FoxPro and Visual FoxPro (the list that
// GDAL, dbfread and python3-dbf share), with 0xCC (Windows Baltic, in the
// ESRI list) and 0xF0 (UTF-8, as python3-dbf writes it). Ids of pages that
// this program cannot read (the multi-byte East Asian pages, Macintosh,
// Kamenicky) are listed so that the notice can name their page.
struct DriverId {
  uint8_t id;
  int page;
};

constexpr DriverId kDriverIds[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},
    {0x0A, 850},   {0x0B, 437},   {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},
    {0x11, 437},   {0x12, 850},   {0x13, 932},  {0x14, 850},   {0x15, 437},  {0x16, 850},
    {0x17, 865},   {0x18, 437},   {0x19, 437},  {0x1A, 850},   {0x1B, 437},  {0x1C, 863},
    {0x1D, 850},   {0x1F, 852},   {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},
    {0x26, 866},   {0x37, 850},   {0x40, 852},  {0x4D, 936},   {0x4E, 949},  {0x4F, 950},
    {0x50, 874},   {0x57, 1252},  {0x58, 1252}, {0x59, 1252},  {0x64, 852},  {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},  {0x69, 620},   {0x6A, 737},  {0x6B, 857},
    {0x6C, 863},   {0x78, 950},   {0x79, 949},  {0x7A, 936},   {0x7B, 932},  {0x7C, 874},
    {0x7D, 1255},  {0x7E, 1256},  {0x86, 737},  {0x87, 852},   {0x88, 857},  {0x96, 10007},
    {0x97, 10029}, {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251},  {0xCA, 1254}, {0xCB, 1253},
    {0xCC, 1257},  {0xF0, 65001},
};

// The id written for each page that has one; chosen among the ids above so
// that python3-dbf and dbfread know it (1257 and Mazovia: neither does).
struct WrittenId {
  int page;
  uint8_t id;
};

constexpr WrittenId kWrittenIds[] = {
    {437, 0x01},  {620, 0x69},  {737, 0x6A},  {850, 0x02},  {852, 0x64},
    {857, 0x6B},  {860, 0x24},  {861, 0x67},  {863, 0x1C},  {865, 0x66},
    {866, 0x65},  {874, 0x7C},  {1250, 0xC8}, {1251, 0xC9}, {1252, 0x03},
    {1253, 0xCB}, {1254, 0xCA}, {1255, 0x7D}, {1256, 0x7E}, {1257, 0xCC},
};

int KnownDriverPage(uint8_t id) {
  for (const DriverId& d : kDriverIds) {
    if (d.id == id) return d.page;
  }
  return 0;
}

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::string Upper(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// The number after `prefix` when `text` is `prefix` and digits only.
int NumberAfter(const std::string& text, std::string_view prefix) {
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return 0;
  int n = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || n > 100000) return 0;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

}  // namespace

const char* CodePageSourceName(CodePageSource source) {
  switch (source) {
    case CodePageSource::kLanguageDriver:
      return "byte 29";
    case CodePageSource::kCpgFile:
      return ".cpg";
    case CodePageSource::kNone:
      break;
  }
  return "none";
}

int LanguageDriverPage(uint8_t id) {
  const int page = KnownDriverPage(id);
  return platform::IsSupportedCodePage(page) ? page : 0;
}

uint8_t LanguageDriverOf(int page) {
  for (const WrittenId& w : kWrittenIds) {
    if (w.page == page) return w.id;
  }
  return 0;
}

int CpgTextPage(std::string_view text) {
  // Blanks, hyphens and underscores are dropped, so "ISO-8859-1",
  // "ISO 8859 1" and "iso_8859_1" read alike.
  const std::string t = Upper(text);
  if (t.empty()) return 0;
  if (t == "UTF8") return platform::kCodePageUtf8;
  if (t == "LATIN1") return 28591;
  if (t == "MAZOVIA") return platform::kCodePageMazovia;
  const int isoPart = NumberAfter(t, "ISO8859");
  if (isoPart > 0)
    return isoPart < 100 && platform::IsByteCodePage(28590 + isoPart) ? 28590 + isoPart : 0;
  // "LDID/201" names a language driver id in decimal (as GDAL writes it).
  const int ldid = NumberAfter(t, "LDID/");
  if (ldid > 0) return ldid < 256 ? LanguageDriverPage(static_cast<uint8_t>(ldid)) : 0;
  int n = 0;
  for (std::string_view prefix :
       {"", "CP", "IBM", "OEM", "ANSI", "WINDOWS", "WIN", "MSDOS", "DOS"}) {
    n = NumberAfter(t, prefix);
    if (n != 0) break;
  }
  return platform::IsSupportedCodePage(n) ? n : 0;
}

TableCodePage ResolveCodePage(uint8_t languageDriver, bool cpgFound, std::string_view cpgText,
                              std::string_view tableName) {
  TableCodePage out;
  out.languageDriver = languageDriver;
  out.driverPage = LanguageDriverPage(languageDriver);
  if (cpgFound) {
    out.cpgText = std::string(cpgText);
    out.cpgPage = CpgTextPage(cpgText);
  }
  const std::string table(tableName);
  std::string notes;
  auto note = [&notes](const std::string& text) {
    if (!notes.empty()) notes += "; ";
    notes += text;
  };

  if (languageDriver != 0 && out.driverPage == 0) {
    const int known = KnownDriverPage(languageDriver);
    note("language driver " + Hex(languageDriver) +
         (known
              ? " (code page " + std::to_string(known) + ") is a code page this program cannot read"
              : " is not known"));
  }
  if (cpgFound && out.cpgPage == 0) {
    note("its .cpg names no code page this program knows (\"" + out.cpgText + "\")");
  }

  if (out.cpgPage != 0) {
    out.page = out.cpgPage;
    out.source = CodePageSource::kCpgFile;
    // 0x57 ("ANSI") is the id that ESRI programs put into every table they
    // write, whatever the .cpg beside it says: no disagreement.
    if (out.driverPage != 0 && out.driverPage != out.cpgPage && languageDriver != 0x57) {
      note("byte 29 (" + Hex(languageDriver) + ", code page " + std::to_string(out.driverPage) +
           ") and its .cpg (code page " + std::to_string(out.cpgPage) + ") disagree");
    }
  } else if (out.driverPage != 0) {
    out.page = out.driverPage;
    out.source = CodePageSource::kLanguageDriver;
  } else {
    out.page = platform::kCodePage437;
  }
  if (!notes.empty()) {
    out.notice = table + ": " + notes + "; read as code page " + std::to_string(out.page);
    if (out.source == CodePageSource::kCpgFile) out.notice += " (the .cpg)";
  }
  return out;
}

std::string CpgFileName(std::string_view tablePath) {
  const size_t slash = tablePath.find_last_of('/');
  const size_t dot = tablePath.find_last_of('.');
  std::string_view stem = tablePath;
  bool upper = false;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    stem = tablePath.substr(0, dot);
    const std::string_view ext = tablePath.substr(dot + 1);
    upper = !ext.empty();
    for (char c : ext) upper = upper && !std::islower(static_cast<unsigned char>(c));
  }
  return platform::FindOnDisk(std::string(stem) + (upper ? ".CPG" : ".cpg"));
}

TableCodePage ReadTableCodePage(const std::string& tablePath, uint8_t languageDriver) {
  const std::string cpg = CpgFileName(tablePath);
  platform::FileAttributes attributes;
  bool found = platform::GetAttributes(cpg, &attributes) == 0 && attributes.exists;
  std::string text;
  int32_t readError = 0;
  if (found) {
    platform::Handle h = platform::kNoHandle;
    char buffer[256];
    uint32_t done = 0;
    readError = platform::OpenFile(cpg, platform::kAccessRead | platform::kShareDenyNone, &h);
    if (readError == 0) {
      readError = platform::ReadAt(h, 0, buffer, sizeof buffer, &done);
      platform::CloseFile(h);
    }
    text.assign(buffer, readError == 0 ? done : 0);
    // The first line, without a UTF-8 byte-order mark and blanks around it.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  }
  if (readError != 0) {
    // A .cpg that cannot be read (a folder of that name, no permission)
    // declares nothing; the notice says why it was passed over.
    TableCodePage out = ResolveCodePage(languageDriver, false, "", tablePath);
    const std::string why =
        "its .cpg " + cpg + " cannot be read (error " + std::to_string(readError) + ")";
    out.notice = out.notice.empty()
                     ? tablePath + ": " + why + "; read as code page " + std::to_string(out.page)
                     : tablePath + ": " + why + "; " + out.notice.substr(tablePath.size() + 2);
    return out;
  }
  TableCodePage out = ResolveCodePage(languageDriver, found, text, tablePath);
  if (found) out.cpgPath = cpg;
  return out;
}

}  // namespace vestrel
