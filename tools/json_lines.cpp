#include "tools/json_lines.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/utf8.h"
#include "tools/text_codec.h"

namespace wareloom {

void JsonLineWriter::Int(int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  buffer_.append(text, result.ptr);
}

void JsonLineWriter::Double(double value) {
  if (!std::isfinite(value)) {
    Null();
    return;
  }
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  buffer_.append(text, result.ptr);
}

bool JsonLineWriter::Flush() {
  if (!buffer_.empty()) {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }
  return std::ferror(out_) == 0;
}

void AppendJsonEscaped(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          out.append(escaped);
        } else {
          out.push_back(ch);
        }
    }
  }
}

namespace {

class Parser {
 public:
  Parser(std::string_view text, std::string* error) : s_(text), error_(error) {}

  bool Object(std::vector<JsonMember>* members) {
    members->clear();
    SkipBlanks();
    if (!Expect('{')) return false;
    SkipBlanks();
    if (Peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        JsonMember member;
        SkipBlanks();
        if (Peek() != '"') return Fail("a key in double quotes expected");
        if (!String(&member.key) || !(SkipBlanks(), Expect(':'))) return false;
        SkipBlanks();
        if (!Value(&member.value)) return false;
        for (const JsonMember& earlier : *members) {
          if (earlier.key == member.key) return Fail("key \"" + member.key + "\" given twice");
        }
        members->push_back(std::move(member));
        SkipBlanks();
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        if (!Expect('}')) return false;
        break;
      }
    }
    SkipBlanks();
    if (i_ != s_.size()) return Fail("text after the object");
    return true;
  }

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool Fail(const std::string& what) {
    *error_ = what + " at column " + std::to_string(i_ + 1);
    return false;
  }
  bool Expect(char c) {
    if (Peek() != c) return Fail(std::string("'") + c + "' expected");
    ++i_;
    return true;
  }
  bool Word(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return Fail("unknown value");
    i_ += word.size();
    return true;
  }

  bool Value(JsonValue* value) {
    const char c = Peek();
    if (c == '"') {
      value->kind = JsonValue::kString;
      return String(&value->text);
    }
    if (c == 't' || c == 'f') {
      value->kind = JsonValue::kBool;
      value->boolean = c == 't';
      return Word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value->kind = JsonValue::kNull;
      return Word("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      value->kind = JsonValue::kNumber;
      return Number(&value->text);
    }
    if (c == '{' || c == '[') return Fail("nested values are not part of a record");
    return Fail("a value expected");
  }

  bool Digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool Number(std::string* out) {
    const size_t start = i_;
    if (Peek() == '-') ++i_;
    if (Peek() == '0') {
      ++i_;
    } else if (!Digits()) {
      return Fail("bad number");
    }
    if (Peek() == '.') {
      ++i_;
      if (!Digits()) return Fail("bad number");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!Digits()) return Fail("bad number");
    }
    out->assign(s_.substr(start, i_ - start));
    return true;
  }

  bool Hex4(uint32_t* out) {
    if (i_ + 4 > s_.size()) return Fail("bad \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9') {
        v |= h - '0';
      } else if (h >= 'a' && h <= 'f') {
        v |= h - 'a' + 10;
      } else if (h >= 'A' && h <= 'F') {
        v |= h - 'A' + 10;
      } else {
        return Fail("bad \\u escape");
      }
    }
    *out = v;
    return true;
  }

  bool String(std::string* out) {
    out->clear();
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return Fail("unterminated string");
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<uint8_t>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return Fail("unterminated string");
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out->push_back(e);
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t c1 = 0;
          if (!Hex4(&c1)) return false;
          if (c1 >= 0xDC00 && c1 <= 0xDFFF) return Fail("lone low surrogate");
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            uint32_t c2 = 0;
            if (s_.substr(i_, 2) != "\\u") return Fail("lone high surrogate");
            i_ += 2;
            if (!Hex4(&c2)) return false;
            if (c2 < 0xDC00 || c2 > 0xDFFF) return Fail("lone high surrogate");
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          platform::AppendUtf8(*out, c1);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string* error_;
};

}  // namespace

bool ParseJsonObject(std::string_view line, std::vector<JsonMember>* members, std::string* error) {
  return Parser(line, error).Object(members);
}

bool NormalizeNumber(std::string_view text, std::string* out) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  out->clear();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out->push_back('-');
    ++i;
  }
  const auto isDigit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  const size_t intStart = i;
  while (isDigit(i)) ++i;
  std::string_view intPart = text.substr(intStart, i - intStart);
  std::string_view fracPart;
  if (i < n && text[i] == '.') {
    const size_t fracStart = ++i;
    while (isDigit(i)) ++i;
    fracPart = text.substr(fracStart, i - fracStart);
  }
  if (intPart.empty() && fracPart.empty()) return false;
  std::string_view expPart;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    const size_t expStart = ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!isDigit(i)) return false;
    while (isDigit(i)) ++i;
    expPart = text.substr(expStart, i - expStart);
  }
  if (i != n) return false;
  while (intPart.size() > 1 && intPart[0] == '0') intPart.remove_prefix(1);
  if (intPart.empty()) intPart = "0";
  out->append(intPart);
  if (!fracPart.empty()) {
    out->push_back('.');
    out->append(fracPart);
  }
  if (!expPart.empty()) {
    out->push_back('e');
    out->append(expPart);
  }
  return true;
}

}  // namespace wareloom
