// A list of text lines: the line buffer in which the catalog page is put
// together before it is written out. Lines are 8-bit text; the whole text
// ends every line with CR LF, as the page on disk and on the wire needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wareloom {

class LineList {
 public:
  void Clear() { lines_.clear(); }
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  size_t Count() const { return lines_.size(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }
  const std::vector<std::string>& Lines() const { return lines_; }

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines with those of `text`, split at CR LF, LF or CR.
  void SetText(const std::string& text);

 private:
  std::vector<std::string> lines_;
};

}  // namespace wareloom
