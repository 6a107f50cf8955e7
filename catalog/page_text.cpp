#include "catalog/page_text.h"

#include <cstdint>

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
  if (GoesAsGiven(text, page)) {
    out.append(text);
  } else {
    ForEachPageCharacter(text, page, [&out](char32_t c) { AppendPageChar(out, c); });
  }
}

std::string FieldTextForPage(std::string_view text, int page) {
  std::string out;
  out.reserve(text.size());
  AppendFieldTextForPage(out, text, page);
  return out;
}

std::string_view FieldTextForPage(std::string_view text, int page, std::string& room) {
  if (GoesAsGiven(text, page)) return text;
  room.clear();
  ForEachPageCharacter(text, page, [&room](char32_t c) { AppendPageChar(room, c); });
  return room;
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
