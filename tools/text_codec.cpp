#include "tools/text_codec.h"

#include <cstdio>

#include "platform/code_pages.h"
#include "tools/cp437_table.h"

namespace wareloom {

void AppendUtf8Char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

ByteCodec::ByteCodec(CodePage page) {
  for (int b = 0; b < 256; ++b) {
    const char32_t c = page == CodePage::kOem437
                           ? cp437::kToUnicode[b]
                           : platform::Cp1252ToUnicode(static_cast<uint8_t>(b));
    chars_[b] = c;
    AppendUtf8Char(utf8_[b], c);
    if (c == '"') {
      json_[b] = "\\\"";
    } else if (c == '\\') {
      json_[b] = "\\\\";
    } else if (c == '\n') {
      json_[b] = "\\n";
    } else if (c == '\r') {
      json_[b] = "\\r";
    } else if (c == '\t') {
      json_[b] = "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      json_[b] = escaped;
    } else {
      json_[b] = utf8_[b];
    }
  }
}

void ByteCodec::AppendJson(std::string& out, const uint8_t* bytes, size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out.push_back(static_cast<char>(b));
    } else {
      out.append(json_[b]);
    }
  }
}

void ByteCodec::AppendUtf8(std::string& out, const uint8_t* bytes, size_t count) const {
  for (size_t i = 0; i < count; ++i) out.append(utf8_[bytes[i]]);
}

namespace {

// Reads one UTF-8 character at `i`; 0xFFFD for a malformed sequence.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto lead = static_cast<uint8_t>(s[i++]);
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    c = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

}  // namespace

bool ByteCodec::Encode(std::string_view utf8, std::string* out, char32_t* bad) const {
  out->clear();
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t c = NextChar(utf8, i);
    if (c == 0xFFFD && !(utf8.substr(start, i - start) == "\xEF\xBF\xBD")) {
      *bad = 0xFFFD;
      return false;
    }
    int found = -1;
    if (c < 0x80 && chars_[c] == c) {
      found = static_cast<int>(c);
    } else {
      for (int b = 0; b < 256; ++b) {
        if (chars_[b] == c) {
          found = b;
          break;
        }
      }
    }
    if (found < 0) {
      *bad = c;
      return false;
    }
    out->push_back(static_cast<char>(found));
  }
  return true;
}

}  // namespace wareloom
