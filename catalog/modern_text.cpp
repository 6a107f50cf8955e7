#include "catalog/modern_text.h"

#include <cstdint>

#include "catalog/page_text.h"
#include "platform/utf8.h"

namespace wareloom {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHtmlSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

void PutHtmlChar(std::string& out, char32_t c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    default:
      break;
  }
  if (c < 0x80 && AllowedInHtml(c)) {
    out.push_back(static_cast<char>(c));
  } else {
    platform::AppendUtf8(out, AllowedInHtml(c) ? c : U'\uFFFD');
  }
}

const char kHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

void PutJsonEscape(std::string& out, uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void PutJsonChar(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '<':
    case '>':
    case '&':
      PutJsonEscape(out, c);
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x2028 || c == 0x2029 || !AllowedInHtml(c)) {
    if (c > 0xFFFF) {
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      PutJsonEscape(out, 0xD800 + (v >> 10));
      PutJsonEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
      PutJsonEscape(out, c);
    }
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    platform::AppendUtf8(out, c);
  }
}

}  // namespace

bool AllowedInHtml(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\f' || c == '\r';
  if (c >= 0x7F && c <= 0x9F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if ((c & 0xFFFE) == 0xFFFE) return false;
  return c <= 0x10FFFF;
}

void AppendHtml(std::string& out, std::string_view text, int page) {
  if (IsAscii(text)) {
    // Runs of bytes that need nothing go out whole.
    size_t done = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char b = text[i];
      if (b == '&' || b == '<' || b == '>' || b == '"' ||
          (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') || b == 0x7F) {
        out.append(text.substr(done, i - done));
        PutHtmlChar(out, static_cast<char32_t>(b));
        done = i + 1;
      }
    }
    out.append(text.substr(done));
  } else {
    ForEachPageCharacter(text, page, [&out](char32_t c) { PutHtmlChar(out, c); });
  }
}

std::string Html(std::string_view text, int page) {
  std::string out;
  out.reserve(text.size());
  AppendHtml(out, text, page);
  return out;
}

void AppendJsonString(std::string& out, std::string_view text, int page) {
  out.push_back('"');
  if (IsAscii(text)) {
    for (char b : text) PutJsonChar(out, static_cast<char32_t>(b));
  } else {
    ForEachPageCharacter(text, page, [&out](char32_t c) { PutJsonChar(out, c); });
  }
  out.push_back('"');
}

void AppendCssString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  platform::ForEachTextCharacter(utf8, [&out](char32_t c) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '<' || c < 0x20 || !AllowedInHtml(c)) {
      // A hexadecimal escape ends at the blank after it.
      if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
      std::string digits;
      for (uint32_t v = static_cast<uint32_t>(c); v != 0 || digits.empty(); v >>= 4)
        digits.insert(digits.begin(), kHex[v & 0xF]);
      out += '\\' + digits + ' ';
    } else {
      platform::AppendUtf8(out, c);
    }
  });
  out.push_back('"');
}

std::string DescriptionText(std::string_view utf8, size_t limit) {
  std::u32string text;
  bool space = false;
  platform::ForEachTextCharacter(utf8, [&](char32_t c) {
    if (IsHtmlSpace(c) || c < 0x20) {
      space = !text.empty();
    } else {
      if (space) text.push_back(' ');
      space = false;
      text.push_back(c);
    }
  });
  if (text.size() > limit && limit > 1) {
    // Cut after the last whole word that leaves room for the ellipsis, or
    // inside a word when that would give away more than half the room.
    size_t cut = limit - 1;
    const size_t blank = text.rfind(U' ', cut);
    if (blank != std::u32string::npos && blank >= limit / 2) cut = blank;
    text.resize(cut);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text.push_back(U'\u2026');
  }
  std::string out;
  for (char32_t c : text) platform::AppendUtf8(out, c);
  return out;
}

std::string TelHref(std::string_view tel) {
  std::string digits;
  bool plus = false, started = false;
  for (char c : tel) {
    if (IsAsciiLetter(c)) break;
    if (c == '+' && !started) plus = true;
    if (IsAsciiDigit(c)) digits.push_back(c);
    if (c != ' ') started = true;
  }
  if (digits.empty()) return std::string();
  return (plus ? "tel:+" : "tel:") + digits;
}

std::string MailtoHref(std::string_view email) {
  const size_t at = email.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == email.size() ||
      email.find('@', at + 1) != std::string_view::npos)
    return std::string();
  std::string out = "mailto:";
  for (char b : email) {
    const auto u = static_cast<uint8_t>(b);
    if (u <= 0x20 || u == 0x7F) return std::string();
    if (IsAsciiLetter(b) || IsAsciiDigit(b) || b == '@' || b == '.' || b == '_' || b == '+' ||
        b == '-') {
      out.push_back(b);
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[u >> 4]);
      out.push_back(kUpperHex[u & 0xF]);
    }
  }
  return out;
}

bool IsLanguageTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 35) return false;
  size_t start = 0;
  for (size_t index = 0; start <= tag.size(); ++index) {
    size_t end = tag.find('-', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view part = tag.substr(start, end - start);
    if (index == 0) {
      if (part.size() < 2 || part.size() > 3) return false;
      for (char c : part)
        if (!IsAsciiLetter(c)) return false;
    } else {
      if (part.empty() || part.size() > 8) return false;
      for (char c : part)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace wareloom
