#include "products/field_text.h"

#include "engine/access/vestrel_dataset.h"
#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace wareloom {

int StoredTextPage(const vestrel::TVestrelDataSet& table) {
  return table.TranslateASCII() ? table.TableCodePage() : table.TextCodePage();
}

std::u32string FieldTextToUnicode(int page, std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  if (page == platform::kCodePageUtf8) {
    for (size_t at = 0; at < bytes.size();) {
      char32_t c = 0;
      const size_t length = platform::DecodeUtf8(bytes, at, &c);
      text += length == 0 ? U'\uFFFD' : c;
      at += length == 0 ? 1 : length;
    }
    return text;
  }
  for (char b : bytes) text += platform::CodePageChar(page, static_cast<uint8_t>(b));
  return text;
}

EncodedFieldText UnicodeToFieldText(int page, std::u32string_view text, size_t maxBytes) {
  EncodedFieldText result;
  const bool utf8 = page == platform::kCodePageUtf8;
  bool cut = false;
  for (char32_t c : text) {
    const int b = c == 0 ? -1
                  : utf8 ? (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? -1 : 0)
                         : platform::CodePageByte(page, c);
    if (b < 0) {
      result.refused = c;
      result.bytes.clear();
      return result;
    }
    if (utf8) {
      std::string piece;
      platform::AppendUtf8(piece, c);
      cut = cut || (maxBytes > 0 && result.bytes.size() + piece.size() > maxBytes);
      if (!cut) result.bytes += piece;
    } else if (maxBytes == 0 || result.bytes.size() < maxBytes) {
      result.bytes += static_cast<char>(b);
    }
  }
  result.ok = true;
  return result;
}

}  // namespace wareloom
