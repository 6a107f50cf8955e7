// Page lines that go into the page file as they are made: each line, or
// block of lines, is handed to the sink of a streamed file replacement
// (platform/whole_file.h), which writes them in pieces of at most 1 MiB, so
// a page of any length costs the same memory. Qt-free.
#pragma once

#include <initializer_list>
#include <string_view>

#include "catalog/line_list.h"
#include "platform/whole_file.h"

namespace wareloom {

// Borrows the sink for the life of one replacement's producer. When the sink
// refuses (a full disk, a failed write), Add throws PageStream::Refused,
// which ends the builder's walk at once; the replacement then leaves the old
// page whole.
class PageStream final : public PageLines {
 public:
  struct Refused {};

  explicit PageStream(platform::StreamSink& sink) : sink_(sink) {}
  PageStream(const PageStream&) = delete;
  PageStream& operator=(const PageStream&) = delete;

  using PageLines::Add;
  void AddJoined(std::initializer_list<std::string_view> parts) override;
  void Add(const LineBlock& block) override { Put(block.Text()); }

 private:
  void Put(std::string_view bytes) {
    if (!sink_.Put(bytes)) throw Refused{};
  }

  platform::StreamSink& sink_;
};

}  // namespace wareloom
