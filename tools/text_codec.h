// Byte text of table files <-> UTF-8 in the code page of the table: any page
// of platform/code_pages.h (code page 437 for a table that declares none,
// Windows-1252 for --ansi) or UTF-8. Decoding goes straight to JSON string
// content; encoding refuses what the code page cannot hold instead of putting
// a stand-in there. In a UTF-8 table a byte that is not part of valid UTF-8
// (a character cut at the end of a field) reads as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wareloom {

enum class CodePage { kOem437, kAnsi1252 };

class ByteCodec {
 public:
  explicit ByteCodec(CodePage page);
  // `page` must be supported (platform::IsSupportedCodePage).
  explicit ByteCodec(int page);

  int Page() const { return page_; }

  // The Unicode character that byte `b` stands for (U+FFFD for a byte of
  // its own in UTF-8).
  char32_t CharOf(uint8_t b) const { return chars_[b]; }
  // Appends the bytes as the content of a JSON string (UTF-8, with quotes,
  // backslashes and control characters escaped).
  void AppendJson(std::string& out, const uint8_t* bytes, size_t count) const;
  // Appends the bytes as UTF-8 without escaping.
  void AppendUtf8(std::string& out, const uint8_t* bytes, size_t count) const;
  // Encodes UTF-8 text into the code page; false (out unspecified) with the
  // offending character in *bad when the code page has no byte for it or the
  // text is not valid UTF-8 (then *bad is 0xFFFD).
  bool Encode(std::string_view utf8, std::string* out, char32_t* bad) const;

 private:
  // One UTF-8 sequence at `bytes[i]` (i moved past it); false (i moved by
  // one) when it is not valid UTF-8.
  static bool NextUtf8(const uint8_t* bytes, size_t count, size_t& i, char32_t* c);

  int page_;
  bool utf8Page_;
  char32_t chars_[256];
  std::string json_[256];  // escaped UTF-8 of each byte
  std::string utf8_[256];
};

// A character for a message: "\"\u20AC\" (U+20AC)" in UTF-8.
std::string DescribeChar(char32_t c);

}  // namespace wareloom
