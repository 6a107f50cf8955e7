// Where the lines of a catalog page go, and a list that holds them. Lines
// are 8-bit text, each followed by CR LF as the page on disk and on the wire
// needs. The page builders append to a PageLines: Build Local's goes straight
// into the page file as it is made (catalog/page_stream.h), a LineList keeps
// the whole text in one buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wareloom {

class PageLines;

// A few lines put together piece by piece in a buffer of their own, then
// appended to the page's lines in one step (PageLines::Add). Made
// for the many short pieces of a table row: each costs a copy into a small
// buffer that stays in the cache, where appending it to the list's long text
// would cost a call into the string's growth each. Clear keeps the room.
class LineBlock {
 public:
  void Clear() {
    size_ = 0;
    starts_.clear();
  }
  void Add(std::string_view line) { AddJoined({line}); }
  // Appends one line made of `parts` joined with nothing between them.
  void AddJoined(std::initializer_list<std::string_view> parts) {
    starts_.push_back(size_);
    for (std::string_view part : parts) Put(part);
    Put("\r\n");
  }
  size_t Count() const { return starts_.size(); }
  size_t Size() const { return size_; }
  // Every line followed by CR LF.
  std::string_view Text() const { return std::string_view(buffer_.data(), size_); }

 private:
  friend class LineList;
  void Put(std::string_view part) {
    if (part.size() > buffer_.size() - size_) Grow(part.size());
    // An empty part may come with no data at all: memcpy must not see it.
    if (!part.empty()) std::memcpy(buffer_.data() + size_, part.data(), part.size());
    size_ += part.size();
  }
  void Grow(size_t more);

  std::string buffer_;  // its first size_ bytes are the lines
  size_t size_ = 0;
  std::vector<size_t> starts_;  // where each line begins in buffer_
};

// The lines of a page as they are appended, in order. A failure of where
// they go (an exception) ends the page there.
class PageLines {
 public:
  virtual ~PageLines() = default;
  void Add(std::string_view line) { AddJoined({line}); }
  // Appends one line made of `parts` joined with nothing between them.
  virtual void AddJoined(std::initializer_list<std::string_view> parts) = 0;
  // Appends the lines of `block`.
  virtual void Add(const LineBlock& block) = 0;
};

// Lines held in memory, one buffer of text and where each line starts.
class LineList final : public PageLines {
 public:
  void Clear() {
    text_.clear();
    starts_.clear();
  }
  using PageLines::Add;
  void AddJoined(std::initializer_list<std::string_view> parts) override;
  void Add(const LineBlock& block) override;
  size_t Count() const { return starts_.size(); }
  size_t Size() const { return text_.size(); }
  // How many lines the list has room for before it must grow.
  size_t LineRoom() const { return starts_.capacity(); }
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
