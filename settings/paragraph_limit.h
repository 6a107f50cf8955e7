// The page paragraph's length rule: the paragraph box takes at most 255
// characters as stored, a line break counting as the two of its CR LF. An
// edit that would make the paragraph longer keeps as much of what it inserted
// as fits, and never half a character; a longer paragraph that was loaded
// can be shortened but not lengthened. Plain C++ on the box's UTF-16 text
// (one '\n' per line break), so that the rule is tested without a widget.
#pragma once

#include <cstddef>
#include <string_view>

namespace wareloom {

inline constexpr size_t kParagraphMaxLength = 255;

// The length of `shown` as stored: every '\n' counts as CR LF.
size_t StoredParagraphLength(std::u16string_view shown);

// The part of `now` to take out again: `count` code units from `at`.
struct ParagraphCut {
  size_t at = 0;
  size_t count = 0;
  bool operator==(const ParagraphCut&) const = default;
};

// What an edit inserted that the paragraph cannot hold. `before` is the text
// as last accepted and `now` the text after the edit; the insertion is what
// lies between the part the edit kept in front and the part it kept behind.
// Answers an empty cut when the insertion fits or nothing was inserted.
ParagraphCut ParagraphOverflow(std::u16string_view before, std::u16string_view now,
                               size_t maxLength = kParagraphMaxLength);

}  // namespace wareloom
