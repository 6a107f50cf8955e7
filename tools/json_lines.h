// JSON lines for dbftool: a buffered writer that builds one object per line
// without allocating per record, and a reader of one flat object per line
// (strings, numbers, true, false, null; no nesting), which is all the dump
// form holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace wareloom {

class JsonLineWriter {
 public:
  explicit JsonLineWriter(std::FILE* out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }
  ~JsonLineWriter() { Flush(); }
  JsonLineWriter(const JsonLineWriter&) = delete;
  JsonLineWriter& operator=(const JsonLineWriter&) = delete;

  void BeginObject() {
    buffer_.push_back('{');
    first_ = true;
  }
  // Writes `"key":`; the key is plain ASCII or already escaped.
  void Key(std::string_view key) {
    if (!first_) buffer_.push_back(',');
    first_ = false;
    buffer_.push_back('"');
    buffer_.append(key);
    buffer_.append("\":");
  }
  // Ends the object and the line; writes out the buffer once it is large.
  void EndObject() {
    buffer_.append("}\n");
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Null() { buffer_.append("null"); }
  void Bool(bool value) { buffer_.append(value ? "true" : "false"); }
  void Int(int64_t value);
  // A number already in JSON form.
  void RawNumber(std::string_view text) { buffer_.append(text); }
  // The shortest text that reads back as the same double; null when it is
  // not finite, which JSON cannot hold.
  void Double(double value);
  // The target of string content: write '"', append the escaped content to
  // Buffer(), write '"'.
  std::string& Buffer() { return buffer_; }
  // Writes the buffer out; false when the stream has failed.
  bool Flush();

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  std::FILE* out_;
  std::string buffer_;
  bool first_ = true;
};

// Appends `text` (UTF-8) as JSON string content, escaping what JSON needs.
void AppendJsonEscaped(std::string& out, std::string_view text);

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString };
  Kind kind = kNull;
  bool boolean = false;
  std::string text;  // kNumber: the number as written; kString: the UTF-8 text
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses one flat JSON object. False with a message in *error for anything
// else (nesting, bad escapes, trailing text, a repeated key).
bool ParseJsonObject(std::string_view line, std::vector<JsonMember>* members, std::string* error);

// Converts the text of a JSON number to a JSON number as written by the
// dump: false when the text is no decimal number. Accepts what table files
// hold: blanks around it, a leading '+', leading zeros, ".5" and "5.".
bool NormalizeNumber(std::string_view text, std::string* out);

}  // namespace wareloom
