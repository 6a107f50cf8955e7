// Code page 437 upper-casing, OEM <-> ANSI translation, Windows-1252 <->
// Unicode, and the pages of table text. The tables are generated
// (code_page_tables.h).
#include "platform/code_pages.h"

#include <array>
#include <cstring>

#include "platform/code_page_tables.h"

namespace platform {

// Identity but for a-z and the 25 accented small letters of code page 437,
// which become their capital where the code page has one (0x81 u-umlaut ->
// 0x9A) and the plain capital letter otherwise (0x82 e-acute -> 'E').
// clang-format off
// Sixteen bytes a row: row 0x8 holds the bytes 0x80-0x8F.
const uint8_t kUpperCase437[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// clang-format on

namespace {

uint8_t AnsiUpperByte(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  // Latin-1 small letters; 0xF7 is the division sign, 0xDF (sharp s) and
  // 0xB5 (micro sign) have no single-byte capital and stay.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A:  // s caron
      return 0x8A;
    case 0x9C:  // oe
      return 0x8C;
    case 0x9E:  // z caron
      return 0x8E;
    case 0xFF:  // y diaeresis
      return 0x9F;
    default:
      return c;
  }
}

void Translate(const char* in, char* out, const uint8_t (&table)[256]) {
  // Byte by byte, so `in` and `out` may be the same buffer.
  for (;; ++in, ++out) {
    uint8_t c = static_cast<uint8_t>(*in);
    if (c == 0) {
      *out = '\0';
      return;
    }
    *out = static_cast<char>(table[c]);
  }
}

}  // namespace

void AnsiUpperBuffer(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(AnsiUpperByte(static_cast<uint8_t>(text[i])));
  }
}

std::string AnsiUpper(const std::string& text) {
  std::string out = text;
  AnsiUpperBuffer(out.data(), out.size());
  return out;
}

void OemToAnsiBuffer(const char* in, char* out) {
  Translate(in, out, code_page_tables::kOemToAnsi);
}

void AnsiToOemBuffer(const char* in, char* out) {
  Translate(in, out, code_page_tables::kAnsiToOem);
}

uint8_t OemToAnsi(uint8_t c) { return code_page_tables::kOemToAnsi[c]; }

uint8_t AnsiToOem(uint8_t c) { return code_page_tables::kAnsiToOem[c]; }

char32_t Cp1252ToUnicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0) return code_page_tables::kCp1252High[c - 0x80];
  return c;
}

int UnicodeToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (code_page_tables::kCp1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

// ---- the code pages of table text ----

namespace {

using code_page_tables::kPages;
using code_page_tables::PageTable;

const PageTable* FindPage(int page) {
  for (const PageTable& p : kPages) {
    if (p.page == page) return &p;
  }
  return nullptr;
}

constexpr int kPageCount = static_cast<int>(std::size(kPages));

// Each supported number once, ascending, UTF-8 last.
const std::array<int, kPageCount + 1>& PageNumbers() {
  static const std::array<int, kPageCount + 1> numbers = [] {
    std::array<int, kPageCount + 1> out{};
    for (int i = 0; i < kPageCount; ++i) out[i] = kPages[i].page;
    out[kPageCount] = kCodePageUtf8;
    return out;
  }();
  return numbers;
}

void Copy(const char* in, char* out) {
  if (in != out) std::memmove(out, in, std::strlen(in) + 1);
}

}  // namespace

bool IsSupportedCodePage(int page) { return page == kCodePageUtf8 || FindPage(page) != nullptr; }

bool IsByteCodePage(int page) { return FindPage(page) != nullptr; }

const char* CodePageTitle(int page) {
  if (page == kCodePageUtf8) return "UTF-8";
  const PageTable* p = FindPage(page);
  return p ? p->name : "";
}

const int* SupportedCodePages(int* count) {
  *count = kPageCount + 1;
  return PageNumbers().data();
}

char32_t CodePageChar(int page, uint8_t b) {
  const PageTable* p = FindPage(page);
  return p ? p->chars[b] : 0xFFFD;
}

int CodePageByte(int page, char32_t c) {
  const PageTable* p = FindPage(page);
  if (!p) return -1;
  if (c < 0x80 && p->chars[c] == c) return static_cast<int>(c);
  for (int b = 0; b < 256; ++b) {
    if (p->chars[b] == c) return b;
  }
  return -1;
}

int AnsiCodePageOf(int page) {
  if (page == kCodePageUtf8) return page;
  const PageTable* p = FindPage(page);
  return p ? p->ansiPage : 0;
}

void PageToAnsiBuffer(int page, const char* in, char* out) {
  const PageTable* p = FindPage(page);
  if (!p || !p->toAnsi) return Copy(in, out);
  for (;; ++in, ++out) {
    const auto c = static_cast<uint8_t>(*in);
    *out = static_cast<char>(p->toAnsi[c]);
    if (c == 0) return;
  }
}

void AnsiToPageBuffer(int page, const char* in, char* out) {
  const PageTable* p = FindPage(page);
  if (!p || !p->fromAnsi) return Copy(in, out);
  for (;; ++in, ++out) {
    const auto c = static_cast<uint8_t>(*in);
    *out = static_cast<char>(p->fromAnsi[c]);
    if (c == 0) return;
  }
}

}  // namespace platform
