#include "catalog/line_list.h"

#include <algorithm>

namespace wareloom {

void LineList::AddJoined(std::initializer_list<std::string_view> parts) {
  starts_.push_back(text_.size());
  for (std::string_view part : parts) text_.append(part);
  text_.append("\r\n");
}

void LineBlock::Grow(size_t more) {
  buffer_.resize(std::max({buffer_.size() * 2, size_ + more, size_t{1024}}));
}

void LineList::Add(const LineBlock& block) {
  // Room first, so that a failure leaves the list as it was. Room that runs
  // out is doubled, never grown by just this block's lines, which would copy
  // a long list whole once per block.
  const size_t base = text_.size();
  const size_t needed = starts_.size() + block.starts_.size();
  if (needed > starts_.capacity()) starts_.reserve(std::max(needed, 2 * starts_.capacity()));
  text_.append(block.Text());
  for (size_t start : block.starts_) starts_.push_back(base + start);
}

std::string_view LineList::operator[](size_t i) const {
  size_t start = starts_[i];
  size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(start, end - start - 2);
}

std::vector<std::string> LineList::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(Count());
  for (size_t i = 0; i < Count(); ++i) lines.emplace_back((*this)[i]);
  return lines;
}

void LineList::SetText(const std::string& text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      Add(std::string_view(text).substr(start));
      break;
    }
    Add(std::string_view(text).substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace wareloom
