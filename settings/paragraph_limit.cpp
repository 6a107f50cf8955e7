/*
 * Measures a paragraph by its stored length and finds the part of an edit that goes past the
 * limit. The old and new texts are matched from the front and then from the back; what lies
 * between is the insertion, and it is cut from its end. Nothing is changed here: the caller gets
 * the range to take out.
 */
#include "settings/paragraph_limit.h"

#include <algorithm>

namespace wareloom {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

size_t StoredUnits(char16_t c) { return c == u'\n' ? 2 : 1; }

}  // namespace

size_t StoredParagraphLength(std::u16string_view shown) {
  size_t length = 0;
  for (char16_t c : shown) length += StoredUnits(c);
  return length;
}

ParagraphCut ParagraphOverflow(std::u16string_view before, std::u16string_view now,
                               size_t maxLength) {
  // The kept parts end and start between whole characters: a surrogate pair
  // that only half matches belongs to the insertion.
  const size_t most = std::min(now.size(), before.size());
  size_t front = 0;
  while (front < most && now[front] == before[front]) ++front;
  if (front > 0 && IsHighSurrogate(now[front - 1])) --front;
  size_t back = 0;
  // The back match may not reach into the front match, or repeated letters would count twice: from
  // "aa" to "aaa" the front takes 2 and leaves the back 0, so the insertion is the unit at 2.
  while (back < most - front && now[now.size() - 1 - back] == before[before.size() - 1 - back]) {
    ++back;
  }
  if (back > 0 && IsLowSurrogate(now[now.size() - back])) --back;

  const std::u16string_view inserted = now.substr(front, now.size() - front - back);
  if (inserted.empty()) return {};
  const size_t kept = StoredParagraphLength(now.substr(0, front)) +
                      StoredParagraphLength(now.substr(front + inserted.size()));
  if (kept + StoredParagraphLength(inserted) <= maxLength) return {};
  size_t take = 0;
  size_t length = kept;
  // With 250 letters and a line break kept (252 stored), "bcdef" gets room for "bcd". When the
  // kept text alone is over the limit, nothing is taken and the whole insertion goes.
  while (take < inserted.size() && length + StoredUnits(inserted[take]) <= maxLength) {
    length += StoredUnits(inserted[take]);
    ++take;
  }
  if (take > 0 && IsHighSurrogate(inserted[take - 1])) --take;
  return {front + take, inserted.size() - take};
}

}  // namespace wareloom
