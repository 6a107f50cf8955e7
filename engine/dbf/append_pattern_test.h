// What dbf_append_helper writes, so that a test can check every record and
// memo it finds against what was appended: record i of the program tagged
// `tag` names itself "<tag>-<i>" in its first field, and in a table with a
// memo field it carries a memo unless MemoLength answers 0.
#pragma once

#include <cstdint>
#include <string>

namespace vestrel::testing {

// The tag of appending program p: "p<p>". A program whose number is even
// writes memos; one whose number is odd leaves the memo field blank.
inline std::string AppenderTag(int p) { return "p" + std::to_string(p); }

// The program's number from its tag, -1 for another tag.
inline int AppenderNumber(const std::string& tag) {
  if (tag.size() < 2 || tag[0] != 'p') return -1;
  for (size_t i = 1; i < tag.size(); ++i) {
    if (tag[i] < '0' || tag[i] > '9') return -1;
  }
  return std::stoi(tag.substr(1));
}

// Memo bytes of record i (from 1) of the program tagged `tag`: 0 for no
// memo. Every fifth record of a memo-writing program has none either; the
// others run through every length from 1 to 1,600 bytes, each program from
// a place of its own, so that a run of a few programs covers them all.
inline int32_t MemoLength(const std::string& tag, long i) {
  const int p = AppenderNumber(tag);
  if (p < 0 || p % 2 != 0 || i % 5 == 0) return 0;
  return static_cast<int32_t>(1 + (static_cast<long>(p / 2) * 2000 + i) % 1600);
}

// The memo itself: its own name repeated, cut to the length (printable
// bytes, which every memo kind holds).
inline std::string MemoBytes(const std::string& tag, long i) {
  const int32_t length = MemoLength(tag, i);
  const std::string unit = "[" + tag + "-" + std::to_string(i) + "]";
  std::string bytes;
  while (static_cast<int32_t>(bytes.size()) < length) bytes += unit;
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

}  // namespace vestrel::testing
