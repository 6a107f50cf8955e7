#include "products/character_refusal.h"

#include <cstdio>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace wareloom {
namespace {

bool Holds(int page, char32_t c) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  return page == platform::kCodePageUtf8 || platform::CodePageByte(page, c) >= 0;
}

bool IsWindowsPage(int page) { return page == 874 || (page >= 1250 && page <= 1258); }

// "code page 437", "UTF-8"; with the page's title when `titled`.
std::string PageName(int page, bool titled) {
  if (page == platform::kCodePageUtf8) return "UTF-8";
  std::string name = "code page " + std::to_string(page);
  const char* title = platform::CodePageTitle(page);
  if (titled && title != nullptr && *title != '\0') name += std::string(" (") + title + ")";
  return name;
}

}  // namespace

int PageHolding(char32_t c, int except) {
  if (except != platform::kCodePage1252 && Holds(platform::kCodePage1252, c))
    return platform::kCodePage1252;
  int count = 0;
  const int* pages = platform::SupportedCodePages(&count);
  for (int i = 0; i < count; ++i) {
    if (pages[i] != except && IsWindowsPage(pages[i]) && Holds(pages[i], c)) return pages[i];
  }
  if (except != platform::kCodePageUtf8 && Holds(platform::kCodePageUtf8, c))
    return platform::kCodePageUtf8;
  return 0;
}

std::string CharacterRefusal(char32_t c, int page) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string text = "The character ";
  // A control character shows as its code point alone.
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && Holds(platform::kCodePageUtf8, c)) {
    text += '"';
    platform::AppendUtf8(text, c);
    text += "\" ";
  }
  text +=
      "(" + std::string(code) + ") cannot be stored in this table (" + PageName(page, false) + ").";
  if (const int holding = PageHolding(c, page); holding != 0) {
    text += " A table made in " + PageName(holding, true) + " would hold it.";
  }
  return text;
}

}  // namespace wareloom
