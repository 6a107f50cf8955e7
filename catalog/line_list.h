// A list of text lines: the line buffer in which the catalog page is put
// together before it is written out. Lines are 8-bit text. The list keeps
// the whole text, every line followed by CR LF as the page on disk and on the
// wire needs, in one buffer, so that a page of a hundred thousand rows costs
// no allocation per line and is written without a copy.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wareloom {

class LineList {
 public:
  void Clear() {
    text_.clear();
    starts_.clear();
  }
  void Add(std::string_view line) { AddJoined({line}); }
  // Appends one line made of `parts` joined with nothing between them.
  void AddJoined(std::initializer_list<std::string_view> parts);
  size_t Count() const { return starts_.size(); }
  // Room for `bytes` more text and `lines` more lines.
  void Reserve(size_t bytes, size_t lines) {
    text_.reserve(text_.size() + bytes);
    starts_.reserve(starts_.size() + lines);
  }
  size_t Size() const { return text_.size(); }
  // Line `i` without its CR LF.
  std::string_view operator[](size_t i) const;
  std::vector<std::string> Lines() const;

  // Every line followed by CR LF.
  const std::string& Text() const { return text_; }
  // Replaces the lines with those of `text`, split at CR LF, LF or CR.
  void SetText(const std::string& text);

 private:
  std::string text_;
  std::vector<size_t> starts_;  // where each line begins in text_
};

}  // namespace wareloom
