#include "tools/text_codec.h"

#include <cstdio>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace wareloom {

std::string DescribeChar(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return code;
  std::string out = "\"";
  platform::AppendUtf8(out, c);
  return out + "\" (" + code + ")";
}

namespace {

// The escaped JSON form of one character.
std::string JsonOf(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
    return escaped;
  }
  std::string out;
  platform::AppendUtf8(out, c);
  return out;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

ByteCodec::ByteCodec(CodePage page)
    : ByteCodec(page == CodePage::kOem437 ? platform::kCodePage437 : platform::kCodePage1252) {}

ByteCodec::ByteCodec(int page) : page_(page), utf8Page_(page == platform::kCodePageUtf8) {
  for (int b = 0; b < 256; ++b) {
    char32_t c = static_cast<char32_t>(b);
    if (!utf8Page_) {
      c = platform::CodePageChar(page, static_cast<uint8_t>(b));
    } else if (b >= 0x80) {
      c = 0xFFFD;
    }
    chars_[b] = c;
    platform::AppendUtf8(utf8_[b], c);
    json_[b] = JsonOf(c);
  }
}

bool ByteCodec::NextUtf8(const uint8_t* s, size_t count, size_t& i, char32_t* out) {
  const size_t length =
      platform::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(s), count), i, out);
  i += length == 0 ? 1 : length;
  return length != 0;
}

void ByteCodec::AppendJson(std::string& out, const uint8_t* bytes, size_t count) const {
  for (size_t i = 0; i < count;) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (!utf8Page_ || b < 0x80) {
      out.append(json_[b]);
      ++i;
    } else {
      const size_t start = i;
      char32_t c = 0;
      if (NextUtf8(bytes, count, i, &c)) {
        out.append(reinterpret_cast<const char*>(bytes + start), i - start);
      } else {
        out.append(kReplacement);
      }
    }
  }
}

void ByteCodec::AppendUtf8(std::string& out, const uint8_t* bytes, size_t count) const {
  if (!utf8Page_) {
    for (size_t i = 0; i < count; ++i) out.append(utf8_[bytes[i]]);
    return;
  }
  for (size_t i = 0; i < count;) {
    const size_t start = i;
    char32_t c = 0;
    if (NextUtf8(bytes, count, i, &c)) {
      out.append(reinterpret_cast<const char*>(bytes + start), i - start);
    } else {
      out.append(kReplacement);
    }
  }
}

bool ByteCodec::Encode(std::string_view utf8, std::string* out, char32_t* bad) const {
  out->clear();
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    char32_t c = 0;
    if (!NextUtf8(s, utf8.size(), i, &c)) {
      *bad = 0xFFFD;
      return false;
    }
    if (utf8Page_) {
      out->append(utf8.substr(start, i - start));
      continue;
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
