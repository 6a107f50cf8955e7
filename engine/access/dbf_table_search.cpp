// FindRecord: the table handler's sequential search over field contents.

#include <cmath>
#include <cstring>

#include "engine/access/dbf_table.h"
#include "engine/dbf/dbf_numbers.h"
#include "engine/services/dates.h"
#include "engine/services/scope_exit.h"
#include "engine/services/text_routines.h"
#include "platform/code_pages.h"

namespace vestrel {
namespace {

// Both the sought text and each field value or memo line are cut to this many bytes before they
// are compared.
constexpr size_t kMaxMatchText = 255;

// `value` rounded to the 40-bit mantissa of the 6-byte real format, so that
// a field and a typed number that show alike compare equal.
long double RoundToReal48(long double value) {
  if (value == 0 || !std::isfinite(value)) return value;
  int exponent = 0;
  const long double mantissa = std::frexp(value, &exponent);  // 0.5 <= |m| < 1
  // The mantissa is scaled to a 40-bit integer, rounded and scaled back: 10 is 0.625 * 2^4,
  // already whole at 40 bits, so it comes back as 10.
  return std::ldexp(std::round(std::ldexp(mantissa, 40)), exponent - 40);
}

}  // namespace

uint16_t DbfTable::MatchText(std::string field, const std::string& sought, bool anywhere,
                             bool toEndFree, bool anyChar, bool wholeField, bool ignoreCase) const {
  if (field.size() > kMaxMatchText) field.resize(kMaxMatchText);
  // Must precede the '?' loop, which indexes the field by positions of the sought text.
  if (field.size() < sought.size()) return 0;
  if (ignoreCase) field = platform::AnsiUpper(field);
  if (anyChar) {
    for (size_t i = 0; i < sought.size(); ++i) {
      if (sought[i] == '?') field[i] = '?';
    }
  }
  // Trailing blanks go only while the field is longer than the sought text: "AB   " matches "AB",
  // while "ABC  " stops at the C and does not.
  if (wholeField) {
    while (field.size() > sought.size() && field.back() == ' ') field.pop_back();
    return field == sought ? 1 : 0;
  }
  const size_t found = field.find(sought);
  size_t p = found == std::string::npos ? 0 : found + 1;
  if (p >= 2 && !anywhere) p = 0;
  if (p >= 1 && !toEndFree) {
    // Without a free end the match must reach the last non-blank: "AB" in "XAB  " has p = 2 and 2
    // + 2 - 1 = 3, which is that position; in "XABC" it is 4, so p becomes 0.
    const size_t lastNonBlank = field.find_last_not_of(' ');
    const size_t last = lastNonBlank == std::string::npos ? 0 : lastNonBlank + 1;
    if (p + sought.size() - 1 < last) p = 0;
  }
  return static_cast<uint16_t>(p);
}

uint16_t DbfTable::MatchField(int32_t n, bool singleField, const std::string& sought, bool anywhere,
                              bool toEndFree, bool anyChar, bool wholeField, bool ignoreCase) {
  const FieldDescriptor* field = Field(n);
  if (!field) return 0;
  switch (field->type) {
    case 'C': {
      const std::string text(reinterpret_cast<const char*>(recordBuffer.data()) + field->offset,
                             field->width);
      return MatchText(text, sought, anywhere, toEndFree, anyChar, wholeField, ignoreCase);
    }
    case 'D': {
      const int32_t wanted = TextToDayNumber(sought);
      // A text that gives no positive day number matches nothing, whatever GetDate answers for the
      // field.
      return wanted > 0 && GetDate(n) == wanted ? 1 : 0;
    }
    case 'F':
    case 'N': {
      long double wanted = 0;
      long double value = 0;
      if (!ParseDbfNumber(sought, &wanted) || !TryGetNumber(n, &value)) return 0;
      return RoundToReal48(value) == RoundToReal48(wanted) ? 1 : 0;
    }
    case 'L':
      // Logical fields count only when the caller names the field; a search over all fields passes
      // them by.
      if (!singleField) return 0;
      // Empty only when a lone star was taken off: any value.
      if (sought.empty()) return 1;
      return GetLogical(n) == IsTrueLetter(sought[0]) ? 1 : 0;
    case 'M': {
      if (!LoadMemo(n)) return 0;
      const int32_t lines = MemoLineCount(n);
      int64_t before = 0;
      for (int32_t k = 1; k <= lines; ++k) {
        std::string line = GetMemoLine(n, k);
        const uint16_t p =
            MatchText(line, sought, anywhere, toEndFree, anyChar, wholeField, ignoreCase);
        if (p > 0) return static_cast<uint16_t>(before + p);
        // Two positions stand for the line break: with lines "abc" and "xyz", a match on the x is
        // at 3 + 2 + 1 = 6.
        before += static_cast<int64_t>(line.size()) + 2;
      }
      return 0;
    }
    default:
      return 0;
  }
}

uint16_t DbfTable::FindRecord(const std::string& text, int32_t* fieldNumber, int32_t lastRecord,
                              int32_t* recordNumber) {
  const int32_t onlyField = *fieldNumber;
  // Leaves before any report or move; the non-empty text also makes the front() call below valid.
  if (onlyField > fieldCount || onlyField < 0 || text.empty()) return 0;

  const uint16_t options = SearchOptions;
  const bool ignoreCase = (options & kSearchIgnoreCase) != 0;
  bool wholeField = (options & kSearchWholeField) != 0;
  std::string sought = ignoreCase ? platform::AnsiUpper(text) : text;
  if (sought.size() > kMaxMatchText) sought.resize(kMaxMatchText);

  bool anywhere = false;
  bool toEndFree = false;
  bool anyChar = false;
  if ((options & kSearchWildcards) != 0) {
    anywhere = sought.front() == '*';
    if (anywhere) sought.erase(0, 1);
    toEndFree = !sought.empty() && sought.back() == '*';
    if (toEndFree) sought.pop_back();
    // A text of one star stands for anything at all.
    if (anywhere && sought.empty()) toEndFree = true;
    anyChar = !anywhere && sought.find('?') != std::string::npos;
    if (anywhere || toEndFree || anyChar) wholeField = false;
  } else {
    // Plain searches reuse the wildcard switches: from-start pins the match to position 1, and
    // whole-field demands equality but for trailing blanks.
    anywhere = (options & kSearchFromStart) == 0;
    toEndFree = (options & kSearchWholeField) == 0;
  }
  const int32_t startRecord = currentRecord;
  const bool readAhead = ReadAheadOn;
  // Guards run in reverse order, so an exception first returns to the start record and then
  // restores the read-ahead setting.
  ScopeExit restore([this, readAhead] { SetReadAhead(readAhead); });
  // A report (a damaged memo) or the acceptance hook raising part-way leaves
  // the table where it was, so that the owner's next write finds it there.
  ScopeExit back([this, startRecord] { ReturnTo(startRecord); });
  // No master index is ever in force, so the search always reads ahead.
  SetReadAhead(true);
  ReportProgress(-1, 21, recordCount);

  bool onRecord = false;
  if (*recordNumber == 0) {
    onRecord = GoToRecord(TopRecord);
  } else {
    // The given record is read directly, so it may be hidden; SkipRecords returns nothing, hence
    // the flags tell whether a record follows.
    GoToRecord(*recordNumber);
    SkipRecords(1);
    onRecord = !EndFlag && !BeginFlag;
  }

  uint16_t match = 0;
  int32_t examined = 0;
  const int32_t first = onlyField == 0 ? 1 : onlyField;
  const int32_t last = onlyField == 0 ? fieldCount : onlyField;
  // The bound is tested on the record reached: with lastRecord 5 and record 5 hidden, the move
  // lands on 6 and the loop ends.
  while (onRecord && !EndFlag && (lastRecord == 0 || currentRecord <= lastRecord)) {
    ++examined;
    for (int32_t n = first; n <= last && match == 0; ++n) {
      *fieldNumber = n;
      match = MatchField(n, onlyField != 0, sought, anywhere, toEndFree, anyChar, wholeField,
                         ignoreCase);
    }
    // Leaving before the report means the matching record is counted in `examined` but gets no
    // (21, examined, 0) of its own.
    if (match != 0) break;
    ReportProgress(21, examined, 0);
    // A read that fails without reaching the end would repeat forever.
    if (!GoToRecord(NextRecord)) break;
  }

  // The normal end restores the setting itself, since the position guard would leave even a found
  // record.
  back.Disarm();
  restore.Disarm();
  SetReadAhead(readAhead);
  if (match != 0) {
    *recordNumber = currentRecord;
    GoToRecord(currentRecord);
  } else if (startRecord > 0) {
    // With no record read before the search there is no place to go back to.
    GoToRecord(startRecord);
  }
  ReportProgress(0, examined, 0);
  return match;
}

}  // namespace vestrel
