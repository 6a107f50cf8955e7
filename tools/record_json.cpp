#include "tools/record_json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/dbf_numbers.h"
#include "engine/services/text_routines.h"
#include "platform/code_pages.h"
#include "tools/base64.h"

namespace wareloom {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int32_t kJulianDayOfYear1 = 1721425;  // so that 1 January of year 1 is one day
constexpr int64_t kJulianDayOf1970 = 2440588;

// Dates of T fields and the validity of D fields follow the proleptic
// Gregorian calendar that other programs write them in; the engine's own
// day numbers drop the leap day of years divisible by 4000 and would move
// every date after 4000-02-28 by a day.
int64_t JulianDay(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + kJulianDayOf1970;
}

void SplitJulianDay(int64_t jd, int* y, int* m, int* d) {
  const int64_t z = jd - kJulianDayOf1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

bool IsGregorianDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap);
}

int32_t ReadLe32(const uint8_t* p) { return static_cast<int32_t>(vestrel::byte_order::GetLE32(p)); }

int64_t ReadLe64(const uint8_t* p) { return static_cast<int64_t>(vestrel::byte_order::GetLE64(p)); }

bool AllBlank(const uint8_t* p, int n) {
  for (int k = 0; k < n; ++k) {
    if (p[k] != ' ') return false;
  }
  return true;
}

// Length without trailing blanks and 0x00 padding.
int TrimmedLength(const uint8_t* p, int n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}

// Whether a number text in the dump form lies within the range of a double;
// only a text with an exponent can lie outside it in a field of 255 bytes.
bool InDoubleRange(const std::string& normal) {
  if (normal.find('e') == std::string::npos) return true;
  long double value = 0;
  return vestrel::ParseDbfNumber(normal, &value) &&
         std::fabs(value) <= std::numeric_limits<double>::max();
}

bool TwoDigits(const char* p, int* out) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
  *out = (p[0] - '0') * 10 + (p[1] - '0');
  return true;
}

void AppendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// "YYYY-MM-DD" of YYYYMMDD file text; false for anything but a valid date.
bool FileDateToIso(const uint8_t* p, std::string& out) {
  int y1, y2, m, d;
  const char* c = reinterpret_cast<const char*>(p);
  if (!TwoDigits(c, &y1) || !TwoDigits(c + 2, &y2) || !TwoDigits(c + 4, &m) ||
      !TwoDigits(c + 6, &d) || !IsGregorianDate(y1 * 100 + y2, m, d)) {
    return false;
  }
  out.append(c, 4);
  out.push_back('-');
  out.append(c + 4, 2);
  out.push_back('-');
  out.append(c + 6, 2);
  return true;
}

// Parses "YYYY-MM-DD" into its parts; the date must be valid.
bool ParseIsoDate(std::string_view s, int* y, int* m, int* d) {
  int y1, y2;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !TwoDigits(s.data(), &y1) ||
      !TwoDigits(s.data() + 2, &y2) || !TwoDigits(s.data() + 5, m) || !TwoDigits(s.data() + 8, d)) {
    return false;
  }
  *y = y1 * 100 + y2;
  return IsGregorianDate(*y, *m, *d);
}

// Milliseconds since the start of the Julian day count's year 1 epoch, the
// value the engine stores in a T field; "YYYY-MM-DD" or
// "YYYY-MM-DDThh:mm:ss[.sss]".
bool ParseIsoDateTime(std::string_view s, long double* value) {
  int y, m, d, hh = 0, mm = 0, ss = 0, ms = 0;
  if (!ParseIsoDate(s, &y, &m, &d)) return false;
  if (s.size() > 10) {
    if (s.size() < 19 || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        !TwoDigits(s.data() + 11, &hh) || !TwoDigits(s.data() + 14, &mm) ||
        !TwoDigits(s.data() + 17, &ss) || hh > 23 || mm > 59 || ss > 59) {
      return false;
    }
    if (s.size() > 19) {
      if (s.size() != 23 || s[19] != '.') return false;
      for (int k = 20; k < 23; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        ms = ms * 10 + (s[k] - '0');
      }
    }
  } else if (s.size() != 10) {
    return false;
  }
  const int64_t day = JulianDay(y, m, d);
  const int64_t time = ((hh * 60 + mm) * 60 + ss) * 1000LL + ms;
  *value = static_cast<long double>((day - kJulianDayOfYear1) * kMsPerDay + time);
  return true;
}

// Ten-thousandths of a decimal number text, exactly; false when it has more
// than four decimals' precision to keep or does not fit.
bool ParseCurrency(std::string_view text, int64_t* out) {
  std::string normal;
  if (!NormalizeNumber(text, &normal) || normal.find('e') != std::string::npos) return false;
  bool negative = !normal.empty() && normal[0] == '-';
  std::string_view s(normal);
  if (negative) s.remove_prefix(1);
  const size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view frac = point == std::string_view::npos ? "" : s.substr(point + 1);
  while (frac.size() > 4 && frac.back() == '0') frac.remove_suffix(1);
  if (frac.size() > 4) return false;
  int64_t v = 0;
  for (const char c : whole) {
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    v = v * 10 + (c - '0');
  }
  for (int k = 0; k < 4; ++k) {
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    v = v * 10 + (k < static_cast<int>(frac.size()) ? frac[k] - '0' : 0);
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace

FieldForm FormOf(const vestrel::FieldDescriptor& field, uint8_t versionByte) {
  const bool visual = versionByte == vestrel::kVersionVisualFoxPro;
  switch (field.type) {
    case 'N':
    case 'F':
      return FieldForm::kNumber;
    case 'D':
      return field.width >= 8 ? FieldForm::kDate : FieldForm::kText;
    case 'L':
      return FieldForm::kLogical;
    case 'M':
      return FieldForm::kMemoText;
    case 'G':
      return FieldForm::kMemoBytes;
    case 'B':
      if (visual && field.width == 8) return FieldForm::kDouble;
      return visual ? FieldForm::kText : FieldForm::kMemoBytes;
    case 'I':
      return visual && field.width == 4 ? FieldForm::kInteger : FieldForm::kText;
    case 'Y':
      return visual && field.width == 8 ? FieldForm::kCurrency : FieldForm::kText;
    case 'T':
      return visual && field.width == 8 ? FieldForm::kDateTime : FieldForm::kText;
    default:
      return FieldForm::kText;
  }
}

std::vector<std::string> DumpKeys(const vestrel::DbfFile& table) {
  std::vector<std::string> names, taken, keys;
  for (const vestrel::FieldDescriptor& field : table.fields) {
    names.push_back(platform::AnsiUpper(field.Name()));
  }
  const auto used = [&](const std::string& upper) {
    return std::find(taken.begin(), taken.end(), upper) != taken.end();
  };
  for (size_t i = 0; i < names.size(); ++i) {
    std::string key = table.fields[i].Name();
    if (used(names[i])) {
      for (int n = 2;; ++n) {
        const std::string candidate = key + "_" + std::to_string(n);
        const std::string upper = platform::AnsiUpper(candidate);
        if (!used(upper) && std::find(names.begin(), names.end(), upper) == names.end()) {
          key = candidate;
          break;
        }
      }
    }
    taken.push_back(platform::AnsiUpper(key));
    keys.push_back(std::move(key));
  }
  return keys;
}

RecordDumper::RecordDumper(vestrel::DbfFile& table, const ByteCodec& codec)
    : table_(table), codec_(codec) {
  const std::vector<std::string> keys = DumpKeys(table);
  for (const vestrel::FieldDescriptor& field : table.fields) {
    Column column{field.number, FormOf(field, table.versionByte), {}};
    const std::string& key = keys[field.number - 1];
    codec.AppendJson(column.key, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    columns_.push_back(std::move(column));
  }
}

void RecordDumper::WriteMemo(JsonLineWriter& out, const Column& column, const uint8_t* raw,
                             int width) {
  int64_t block = 0;
  if (table_.versionByte == vestrel::kVersionVisualFoxPro && width == 4) {
    block = ReadLe32(raw);
  } else {
    std::string normal;
    long double value = 0;
    if (NormalizeNumber(std::string_view(reinterpret_cast<const char*>(raw), width), &normal) &&
        vestrel::ParseDbfNumber(normal, &value)) {
      block = static_cast<int64_t>(value);
    }
  }
  if (block <= 0) {
    out.Null();
    return;
  }
  const int32_t size = table_.MemoDataSize(column.number);
  if (size < 0 || table_.MemoOf(column.number) == nullptr) {
    out.Null();
    return;
  }
  memo_.resize(static_cast<size_t>(size) + 1);
  int32_t got = size;
  if (size > 0 && !table_.ReadMemoData(column.number, memo_.data(), &got)) {
    out.Null();
    return;
  }
  if (got < 0 || got > size) got = 0;
  std::string& buffer = out.Buffer();
  buffer.push_back('"');
  if (column.form == FieldForm::kMemoText) {
    codec_.AppendJson(buffer, memo_.data(), static_cast<size_t>(got));
  } else {
    AppendBase64(buffer, memo_.data(), static_cast<size_t>(got));
  }
  buffer.push_back('"');
}

void RecordDumper::Write(JsonLineWriter& out, int32_t recno) {
  const uint8_t* record = table_.recordBuffer.data();
  out.BeginObject();
  out.Key("_recno");
  out.Int(recno);
  out.Key("_deleted");
  out.Bool(record[0] == '*');
  std::string normal;
  for (const Column& column : columns_) {
    const vestrel::FieldDescriptor& field = table_.fields[column.number - 1];
    const uint8_t* raw = record + field.offset;
    const int width = field.width;
    out.Key(column.key);
    std::string& buffer = out.Buffer();
    switch (column.form) {
      case FieldForm::kText:
        buffer.push_back('"');
        codec_.AppendJson(buffer, raw, static_cast<size_t>(TrimmedLength(raw, width)));
        buffer.push_back('"');
        break;
      case FieldForm::kNumber:
        // Blank, '*'-filled (an overflow mark of other programs) or otherwise
        // unreadable numbers are null, so one bad field does not stop a dump;
        // so is a number beyond the range of a double (1e999999), which
        // readers of the dump cannot hold and append refuses.
        if (NormalizeNumber(std::string_view(reinterpret_cast<const char*>(raw), width), &normal) &&
            InDoubleRange(normal)) {
          out.RawNumber(normal);
        } else {
          out.Null();
        }
        break;
      case FieldForm::kDate:
        buffer.push_back('"');
        if (FileDateToIso(raw, buffer)) {
          buffer.push_back('"');
        } else {
          buffer.pop_back();
          out.Null();
        }
        break;
      case FieldForm::kLogical:
        out.Bool(width > 0 && raw[0] != 0 && std::strchr(vestrel::TrueLetters, raw[0]) != nullptr);
        break;
      case FieldForm::kMemoText:
      case FieldForm::kMemoBytes:
        WriteMemo(out, column, raw, width);
        break;
      case FieldForm::kInteger:
        out.Int(ReadLe32(raw));
        break;
      case FieldForm::kDouble: {
        double value;
        std::memcpy(&value, raw, sizeof value);
        out.Double(value);
        break;
      }
      case FieldForm::kCurrency: {
        const int64_t v = ReadLe64(raw);
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : v;
        if (v < 0) buffer.push_back('-');
        buffer.append(std::to_string(magnitude / 10000));
        uint64_t frac = magnitude % 10000;
        if (frac != 0) {
          char digits[5] = {
              static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
              static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10), 0};
          int n = 4;
          while (digits[n - 1] == '0') --n;
          buffer.push_back('.');
          buffer.append(digits, n);
        }
        break;
      }
      case FieldForm::kDateTime: {
        const int32_t day = ReadLe32(raw);
        const int32_t ms = AllBlank(raw + 4, 4) ? 0 : ReadLe32(raw + 4);
        int y = 0, m = 0, d = 0;
        if (!AllBlank(raw, 4) && day > 0) SplitJulianDay(day, &y, &m, &d);
        if (!IsGregorianDate(y, m, d) || ms < 0 || ms >= kMsPerDay) {
          out.Null();
          break;
        }
        buffer.push_back('"');
        AppendTwo(buffer, y / 100);
        AppendTwo(buffer, y % 100);
        buffer.push_back('-');
        AppendTwo(buffer, m);
        buffer.push_back('-');
        AppendTwo(buffer, d);
        buffer.push_back('T');
        AppendTwo(buffer, ms / 3600000);
        buffer.push_back(':');
        AppendTwo(buffer, ms / 60000 % 60);
        buffer.push_back(':');
        AppendTwo(buffer, ms / 1000 % 60);
        buffer.push_back('.');
        buffer.push_back(static_cast<char>('0' + ms / 100 % 10));
        AppendTwo(buffer, ms % 100);
        buffer.push_back('"');
        break;
      }
    }
  }
  out.EndObject();
}

RecordLoader::RecordLoader(vestrel::DbfFile& table, const ByteCodec& codec)
    : table_(table), codec_(codec) {
  for (const std::string& key : DumpKeys(table)) {
    std::string text;
    codec.AppendUtf8(text, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    keys_.push_back(std::move(text));
  }
}

bool RecordLoader::Prepare(const JsonMember& member, Pending* pending, std::string* error) {
  // A key as the dump writes it first (so that the second of two fields of
  // one name is found by its own key), then any spelling of a field's name.
  const auto exact = std::find(keys_.begin(), keys_.end(), member.key);
  const int32_t n = exact != keys_.end() ? static_cast<int32_t>(exact - keys_.begin()) + 1
                                         : table_.FieldNumber(member.key);
  if (n == 0) {
    *error = "the table has no field \"" + member.key + "\"";
    return false;
  }
  const vestrel::FieldDescriptor& field = table_.fields[n - 1];
  pending->number = n;
  pending->form = FormOf(field, table_.versionByte);
  pending->value = &member.value;
  const JsonValue& v = member.value;
  const std::string where = "field " + field.Name() + ": ";
  if (v.kind == JsonValue::kNull) return true;
  const auto expect = [&](JsonValue::Kind kind, const char* what) {
    if (v.kind == kind) return true;
    *error = where + what + " expected";
    return false;
  };
  switch (pending->form) {
    case FieldForm::kText:
    case FieldForm::kMemoText: {
      if (!expect(JsonValue::kString, "a string")) return false;
      char32_t bad = 0;
      if (!codec_.Encode(v.text, &pending->bytes, &bad)) {
        *error = where + (bad == 0xFFFD ? std::string("text is not valid UTF-8")
                                        : "character " + DescribeChar(bad) +
                                              " has no byte in the table's code page " +
                                              std::to_string(codec_.Page()));
        return false;
      }
      if (pending->form == FieldForm::kText && pending->bytes.size() > field.width) {
        *error = where + "text of " + std::to_string(pending->bytes.size()) +
                 " bytes is longer than the field's " + std::to_string(field.width);
        return false;
      }
      return true;
    }
    case FieldForm::kMemoBytes:
      if (!expect(JsonValue::kString, "a base64 string")) return false;
      if (!DecodeBase64(v.text, &pending->bytes)) {
        *error = where + "not base64";
        return false;
      }
      return true;
    case FieldForm::kNumber:
    case FieldForm::kInteger:
    case FieldForm::kDouble:
    case FieldForm::kCurrency:
      if (!expect(JsonValue::kNumber, "a number")) return false;
      if (pending->form == FieldForm::kCurrency) {
        int64_t units = 0;
        if (!ParseCurrency(v.text, &units)) {
          *error = where + "currency needs at most four decimals and must fit";
          return false;
        }
        pending->bytes.assign(reinterpret_cast<const char*>(&units), sizeof units);
      } else if (pending->form == FieldForm::kInteger) {
        long double value = 0;
        if (!vestrel::ParseDbfNumber(v.text, &value) || value != static_cast<int64_t>(value) ||
            value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max()) {
          *error = where + "a whole number of 32 bits expected";
          return false;
        }
      }
      return true;
    case FieldForm::kDate: {
      if (!expect(JsonValue::kString, "a date \"YYYY-MM-DD\"")) return false;
      int y, m, d;
      if (v.text.size() != 10 || !ParseIsoDate(v.text, &y, &m, &d)) {
        *error = where + "\"" + v.text + "\" is not a date \"YYYY-MM-DD\"";
        return false;
      }
      pending->bytes = v.text.substr(0, 4) + v.text.substr(5, 2) + v.text.substr(8, 2);
      return true;
    }
    case FieldForm::kLogical:
      return expect(JsonValue::kBool, "true or false");
    case FieldForm::kDateTime: {
      if (!expect(JsonValue::kString, "a time \"YYYY-MM-DDThh:mm:ss.sss\"")) return false;
      long double value = 0;
      if (!ParseIsoDateTime(v.text, &value)) {
        *error = where + "\"" + v.text + "\" is not a time \"YYYY-MM-DDThh:mm:ss.sss\"";
        return false;
      }
      return true;
    }
  }
  return true;
}

bool RecordLoader::Store(const Pending& p) {
  const JsonValue& v = *p.value;
  vestrel::FieldDescriptor& field = table_.fields[p.number - 1];
  if (v.kind == JsonValue::kNull) {
    // An empty field: blanks in the text forms, zero bytes in the binary ones.
    switch (p.form) {
      case FieldForm::kInteger:
      case FieldForm::kDouble:
      case FieldForm::kCurrency:
      case FieldForm::kDateTime:
        std::memset(table_.recordBuffer.data() + field.offset, 0, field.width);
        table_.ChangeFlags[p.number] = 1;
        return true;
      case FieldForm::kMemoText:
      case FieldForm::kMemoBytes:
        return true;  // BlankRecord left no memo
      default:
        return table_.PutFieldText(p.number, "");
    }
  }
  switch (p.form) {
    case FieldForm::kText:
      return table_.PutFieldText(p.number, p.bytes);
    case FieldForm::kDate:
      return table_.PutFieldText(p.number, p.bytes);
    case FieldForm::kLogical:
      return table_.PutLogical(p.number, v.boolean);
    case FieldForm::kNumber:
    case FieldForm::kInteger:
    case FieldForm::kDouble: {
      long double value = 0;
      vestrel::ParseDbfNumber(v.text, &value);
      return table_.PutNumber(p.number, value);
    }
    case FieldForm::kCurrency:
      // Written directly: value x 10000 in long double can land just below a
      // whole number, and truncation would then lose a ten-thousandth.
      std::memcpy(table_.recordBuffer.data() + field.offset, p.bytes.data(), 8);
      table_.ChangeFlags[p.number] = 1;
      return true;
    case FieldForm::kDateTime: {
      long double value = 0;
      ParseIsoDateTime(v.text, &value);
      return table_.PutNumber(p.number, value);
    }
    case FieldForm::kMemoText:
    case FieldForm::kMemoBytes:
      if (p.bytes.empty()) return true;
      return table_.WriteMemoData(p.number, p.bytes.data(), static_cast<int32_t>(p.bytes.size())) >
             0;
  }
  return false;
}

bool RecordLoader::Append(const std::vector<JsonMember>& members, std::string* error) {
  std::vector<Pending> pending;
  bool deleted = false;
  for (const JsonMember& member : members) {
    if (member.key == "_recno") continue;
    if (member.key == "_deleted") {
      if (member.value.kind != JsonValue::kBool) {
        *error = "_deleted: true or false expected";
        return false;
      }
      deleted = member.value.boolean;
      continue;
    }
    Pending p;
    if (!Prepare(member, &p, error)) return false;
    pending.push_back(std::move(p));
  }
  table_.BlankRecord();
  // Field values first, memos after them: a value the engine refuses then
  // leaves no memo behind in the memo file.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Pending& p : pending) {
      const bool memo = p.form == FieldForm::kMemoText || p.form == FieldForm::kMemoBytes;
      if (memo != (pass == 1)) continue;
      if (!Store(p)) {
        *error = "field " + table_.fields[p.number - 1].Name() + " could not be stored";
        return false;
      }
    }
  }
  if (!table_.AppendRecord()) {
    *error = "the record could not be appended";
    return false;
  }
  if (deleted && !table_.DeleteRecord()) {
    *error = "the record was appended but could not be marked deleted";
    return false;
  }
  return true;
}

}  // namespace wareloom
