// Byte text of table files <-> UTF-8: code page 437 (the table files' OEM
// text) or Windows-1252 (tables written by Windows programs). Decoding goes
// straight to JSON string content; encoding refuses what the code page
// cannot hold instead of putting a stand-in there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wareloom {

enum class CodePage { kOem437, kAnsi1252 };

class ByteCodec {
 public:
  explicit ByteCodec(CodePage page);

  // The Unicode character that byte `b` stands for.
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
  char32_t chars_[256];
  std::string json_[256];  // escaped UTF-8 of each byte
  std::string utf8_[256];
};

// Appends the UTF-8 form of one character.
void AppendUtf8Char(std::string& out, char32_t c);

}  // namespace wareloom
