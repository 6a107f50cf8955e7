#include "catalog/page_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace wareloom {

void AppendPageChar(std::string& out, char32_t c) {
  const int b = platform::UnicodeToCp1252(c);
  if (b >= 0) {
    out.push_back(static_cast<char>(b));
  } else {
    out += "&#";
    out += std::to_string(static_cast<uint32_t>(c));
    out += ';';
  }
}

void AppendFieldTextForPage(std::string& out, std::string_view text, int page) {
  // Every page a table may use holds ASCII alike.
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char b) { return static_cast<uint8_t>(b) < 0x80; });
  if (ascii || page == 0 || page == platform::kCodePage1252) {
    out.append(text);
  } else if (page == platform::kCodePageUtf8) {
    platform::ForEachTextCharacter(text, [&out](char32_t c) { AppendPageChar(out, c); });
  } else {
    for (char b : text) AppendPageChar(out, platform::CodePageChar(page, static_cast<uint8_t>(b)));
  }
}

std::string FieldTextForPage(std::string_view text, int page) {
  std::string out;
  out.reserve(text.size());
  AppendFieldTextForPage(out, text, page);
  return out;
}

std::string WithCrLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace wareloom
