// TVestrelDataSet: field values read from and stored into record buffers by
// kind, and text translation between the table's and the program's code
// pages.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "dataset/database_error.h"
#include "engine/access/record_text.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/access/vestrel_dataset_internal.h"
#include "engine/services/char_tables.h"

namespace vestrel {

using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TRecordBuffer;
using namespace detail;

// ---- field values ----

TRecordBuffer TVestrelDataSet::GetActiveRecBuf() {
  switch (State()) {
    case TDataSetState::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsFilter:
      return table ? table->recordBuffer.data() : nullptr;
    case TDataSetState::dsOldValue:
      return recordLocked && table ? table->SavedRecord.data() : ActiveBuffer();
    default:
      return nullptr;
  }
}

namespace {

// A number read from a field, as a whole number of the field's size: halves
// go to the even neighbour; values beyond the size are held at its ends.
template <typename T>
T RoundedWhole(long double value) {
  const long double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (!(rounded <= std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

// The length of bytes[0..length) without its trailing blanks, eight at a time
// while it can.
size_t WithoutTrailingBlanks(const uint8_t* bytes, size_t length) {
  static constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + length - 8, 8);
    if (word != kBlanks) break;
    length -= 8;
  }
  while (length > 0 && bytes[length - 1] == ' ') --length;
  return length;
}

// The number of a plain decimal field text ([sign] digits [. digits], blanks
// around it), as GetNumber reads it: the digits as a whole number divided by
// the power of ten of the decimals, both exact in a long double, so the one
// rounding of the division gives the value GetNumber's correctly rounded
// reading gives. False for any other text (exponents, "*", too many digits),
// which is left to GetNumber.
struct PlainDecimal {
  bool negative = false;
  uint64_t mantissa = 0;  // the digits as a whole number (at most 18 of them)
  int decimals = 0;       // digits after the point
  long double Value() const {
    static constexpr long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                              1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                              1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
    const long double magnitude =
        static_cast<long double>(static_cast<int64_t>(mantissa)) / kPowers[decimals];
    return negative ? -magnitude : magnitude;
  }
};

bool ReadPlainDecimal(const uint8_t* bytes, size_t width, PlainDecimal* number) {
  *number = PlainDecimal();
  size_t i = 0;
  while (i < width && bytes[i] == ' ') ++i;
  if (i == width || bytes[i] == 0) return true;  // blank: 0 (the text ends at a 0 byte)
  if (bytes[i] == '+' || bytes[i] == '-') number->negative = bytes[i++] == '-';
  int digits = 0;
  bool point = false;
  for (; i < width; ++i) {
    const uint8_t c = bytes[i];
    if (c >= '0' && c <= '9') {
      number->mantissa = number->mantissa * 10 + (c - '0');
      ++digits;
      number->decimals += point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Only blanks may follow, up to the end of the field or its 0 byte.
  for (; i < width && bytes[i] != 0; ++i)
    if (bytes[i] != ' ') return false;
  return digits > 0 && digits <= 18;
}

}  // namespace

bool TVestrelDataSet::ReadFieldValue(dataset::TField& field, TRecordBuffer record, uint8_t* dest) {
  const int32_t n = field.FieldNo();
  const size_t size = static_cast<size_t>(field.DataSize());
  if (n > table->fieldCount) {
    std::memset(dest, 0, size);
    return false;
  }
  const FieldDescriptor& descriptor = table->fields[static_cast<size_t>(n - 1)];
  const size_t offset = static_cast<size_t>(std::max(0, descriptor.offset));
  if (offset >= recordSize) {
    std::memset(dest, 0, size);
    return false;
  }
  const uint8_t* bytes = record + offset;
  const size_t width = std::min<size_t>(descriptor.width, recordSize - offset);
  const char type = descriptor.type;
  // The accessors of the table, on the record in `record`, for the forms the
  // direct reading below leaves to them.
  auto viaTable = [&](auto&& read) {
    if (State() == TDataSetState::dsFilter) return read();
    RecordBufferScope lend(*table, record);
    return read();
  };
  PlainDecimal plain;
  const bool isPlain = (type == 'N' || type == 'F') && ReadPlainDecimal(bytes, width, &plain);
  auto number = [&] {
    if (isPlain) return plain.Value();
    return viaTable([&] { return table->GetNumber(n); });
  };
  // A whole number read as such needs no rounding.
  auto whole = [&](auto type) -> decltype(type) {
    using T = decltype(type);
    if (isPlain && plain.decimals == 0 && plain.mantissa <= static_cast<uint64_t>(INT32_MAX)) {
      const int64_t v = plain.negative ? -static_cast<int64_t>(plain.mantissa)
                                       : static_cast<int64_t>(plain.mantissa);
      return static_cast<T>(
          std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    return RoundedWhole<T>(number());
  };
  switch (field.DataType()) {
    case TFieldType::ftString: {
      // GetString of a character field: the bytes without trailing blanks.
      // The text, then zero bytes up to the data size.
      size_t length = width;
      if (type == 'C') {
        length = WithoutTrailingBlanks(bytes, length);
        length = std::min<size_t>(length, static_cast<size_t>(field.Size()));
        std::memcpy(dest, bytes, length);
        std::memset(dest + length, 0, size - length);
        return length > 0;
      }
      const std::string text = viaTable([&] { return table->GetString(n); });
      length = std::min<size_t>(text.size(), static_cast<size_t>(field.Size()));
      std::memcpy(dest, text.data(), length);
      std::memset(dest + length, 0, size - length);
      return !text.empty();
    }
    case TFieldType::ftSmallint: {
      const int16_t v = whole(int16_t{});
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftInteger: {
      const int32_t v = whole(int32_t{});
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftBoolean: {
      // GetLogical: a field text found among the truth letters.
      const uint8_t c = bytes[0];
      const bool truth = width == 1
                             ? c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'J' || c == 'j'
                             : viaTable([&] { return table->GetLogical(n); });
      const int16_t v = truth ? 1 : 0;
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime: {
      const double v = static_cast<double>(number());
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftDate: {
      // GetFieldText (up to a 0 byte) without trailing blanks: yyyymmdd.
      std::memset(dest, 0, 4);
      int32_t year, month, day;
      if (width == 8 && EightDigitDate(bytes, &year, &month, &day)) {
        if (!dataset::IsValidCalendarDate(year, month, day)) return false;
        const int32_t v = dataset::EncodeDateNumber(year, month, day);
        std::memcpy(dest, &v, sizeof v);
        return true;
      }
      size_t length = 0;
      while (length < width && bytes[length] != 0) ++length;
      while (length > 0 && bytes[length - 1] == ' ') --length;
      if (length != 8) return false;
      int32_t parts[8];
      for (int i = 0; i < 8; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return false;
        parts[i] = bytes[i] - '0';
      }
      year = ((parts[0] * 10 + parts[1]) * 10 + parts[2]) * 10 + parts[3];
      month = parts[4] * 10 + parts[5];
      day = parts[6] * 10 + parts[7];
      if (!dataset::IsValidCalendarDate(year, month, day)) return false;
      const int32_t v = dataset::EncodeDateNumber(year, month, day);
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    default:
      std::memset(dest, 0, size);
      return true;  // memos and blobs are served by the blob stream
  }
}

bool TVestrelDataSet::GetFieldData(dataset::TField& field, void* buffer) {
  TRecordBuffer record = GetActiveRecBuf();
  if (!record) return false;
  const size_t size = static_cast<size_t>(field.DataSize());
  if (field.FieldNo() < 1) {
    const uint8_t* at = record + recordSize + field.Offset();
    const bool has = at[0] != 0;
    const TDataSetState s = State();
    if (has && buffer &&
        (s == TDataSetState::dsBrowse || IsEditState(s) || s == TDataSetState::dsCalcFields))
      std::memcpy(buffer, at + 1, size);
    return has;
  }
  // ReadFieldValue fills the whole block, zero bytes where no value goes.
  if (buffer) return ReadFieldValue(field, record, static_cast<uint8_t*>(buffer));
  uint8_t small[264];
  std::vector<uint8_t> large;
  uint8_t* dest = small;
  if (size > sizeof small) {
    large.resize(size);
    dest = large.data();
  }
  return ReadFieldValue(field, record, dest);
}

void TVestrelDataSet::MakeTextPlans() {
  textPlans.assign(static_cast<size_t>(FieldCount()), FieldTextPlan{});
  for (const auto& field : Fields()) {
    FieldTextPlan& plan = textPlans[static_cast<size_t>(field->Index())];
    const int32_t n = field->FieldNo();
    if (field->FieldKind() != dataset::TFieldKind::fkData || n < 1 || n > table->fieldCount)
      continue;
    const FieldDescriptor& descriptor = table->fields[static_cast<size_t>(n - 1)];
    const size_t offset = static_cast<size_t>(std::max(0, descriptor.offset));
    if (offset >= recordSize) continue;
    plan.offset = static_cast<uint16_t>(offset);
    plan.width = static_cast<uint8_t>(std::min<size_t>(descriptor.width, recordSize - offset));
    plan.size = static_cast<uint32_t>(std::max(0, field->Size()));
    const char type = descriptor.type;
    const bool numeric = (type == 'N' || type == 'F') && plan.width <= 16;
    switch (field->DataType()) {
      case TFieldType::ftString:
        if (type == 'C') plan.form = kTextChars;
        break;
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
        if (!numeric) break;
        plan.form = kTextWhole;
        plan.maxDigits = field->DataType() == TFieldType::ftSmallint ? 4 : 9;
        break;
      case TFieldType::ftFloat:
        if (!numeric) break;
        plan.form = kTextFloat;
        plan.maxDigits = 15;
        break;
      case TFieldType::ftBoolean:
        if (plan.width == 1) plan.form = kTextLogical;
        break;
      case TFieldType::ftDate:
        if (plan.width == 8) plan.form = kTextDate;
        break;
      default:
        break;
    }
  }
}

bool TVestrelDataSet::GetFieldAsString(dataset::TField& field, std::string& text) {
  // The forms the record's bytes give as text (the field's plan); every
  // other form, and every text needing translation, goes the general way.
  const size_t index = static_cast<size_t>(field.Index());
  if (index >= textPlans.size()) return false;
  const FieldTextPlan plan = textPlans[index];
  if (plan.form == kTextGeneral) return false;
  // A browsing dataset reads the active buffer of its ring, whose info bytes
  // follow the record; the buffers of other states may end with the record.
  TRecordBuffer record;
  size_t room;
  if (State() == TDataSetState::dsBrowse) [[likely]] {
    if (IsEmpty()) return false;
    record = ActiveBuffer();
    room = bufferSize;
  } else {
    record = GetActiveRecBuf();
    room = recordSize;
  }
  if (!record) return false;
  const uint8_t* bytes = record + plan.offset;
  room -= plan.offset;
  char out[dataset::kDateCharsMax];
  size_t length = 0;
  switch (plan.form) {
    case kTextChars:
      if (!PlainCharsLength(bytes, plan.width, room, &length)) return false;
      text.assign(reinterpret_cast<const char*>(bytes), std::min<size_t>(length, plan.size));
      return true;
    case kTextWhole:
    case kTextFloat:
      if (!NumberText(bytes, plan.width, room, plan.form == kTextWhole, plan.maxDigits,
                      dataset::FormatSettings().decimalSeparator, out, &length))
        return false;
      break;
    case kTextLogical: {
      const uint8_t c = bytes[0];
      const bool truth = c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'J' || c == 'j';
      if (truth)
        text.assign("True", 4);
      else
        text.assign("False", 5);
      return true;
    }
    case kTextDate: {
      int32_t year, month, day;
      if (!EightDigitDate(bytes, &year, &month, &day)) return false;
      // An invalid date is no date: no text.
      if (dataset::IsValidCalendarDate(year, month, day))
        length = dataset::DateToChars(year, month, day, out);
      break;
    }
    default:
      return false;
  }
  text.assign(out, length);
  return true;
}

void TVestrelDataSet::StoreFieldValue(dataset::TField& field, const uint8_t* value) {
  const int32_t n = field.FieldNo();
  switch (field.DataType()) {
    case TFieldType::ftString: {
      const char* text = reinterpret_cast<const char*>(value);
      table->PutString(
          n, value ? std::string_view(text, strnlen(text, static_cast<size_t>(field.Size())))
                   : std::string_view());
      break;
    }
    case TFieldType::ftSmallint: {
      int16_t v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      table->PutNumber(n, v);
      break;
    }
    case TFieldType::ftInteger: {
      int32_t v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      table->PutNumber(n, v);
      break;
    }
    case TFieldType::ftBoolean:
      table->PutLogical(n, value && value[0] != 0);
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime: {
      double v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      table->PutNumber(n, v);
      break;
    }
    case TFieldType::ftDate: {
      std::string text = "        ";
      int32_t v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      int32_t year = 0, month = 0, day = 0;
      if (value && v >= 1) dataset::DecodeDateNumber(v, &year, &month, &day);
      if (dataset::IsValidCalendarDate(year, month, day)) {
        // yyyymmdd: the year in 4 digits, month and day in 2.
        const int32_t parts[3] = {year, month, day};
        const int widths[3] = {4, 2, 2};
        size_t at = 0;
        for (int p = 0; p < 3; ++p) {
          int32_t rest = parts[p];
          for (int w = widths[p] - 1; w >= 0; --w, rest /= 10)
            text[at + static_cast<size_t>(w)] = static_cast<char>('0' + rest % 10);
          at += static_cast<size_t>(widths[p]);
        }
      }
      table->PutFieldText(n, text);
      break;
    }
    default:
      break;
  }
}

void TVestrelDataSet::SetFieldData(dataset::TField& field, const void* buffer) {
  const TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue)
    Raise("Dataset not in edit or insert mode");
  TRecordBuffer record = GetActiveRecBuf();
  if (!record) Raise("Dataset not in edit or insert mode");
  const uint8_t* value = static_cast<const uint8_t*>(buffer);
  if (field.FieldNo() < 1) {
    uint8_t* at = record + recordSize + field.Offset();
    at[0] = value ? 1 : 0;
    if (value) std::memcpy(at + 1, value, static_cast<size_t>(field.DataSize()));
  } else {
    if (s == TDataSetState::dsCalcFields) Raise("Dataset not in edit or insert mode");
    if (field.ReadOnly() && s != TDataSetState::dsFilter)
      dataset::DatabaseErrorFmt("Field '%s' cannot be modified", field.DisplayName());
    field.Validate(buffer);
    if (s == TDataSetState::dsFilter) {
      StoreFieldValue(field, value);
    } else {
      RecordBufferScope lend(*table, record);
      StoreFieldValue(field, value);
    }
  }
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue)
    DataEvent(dataset::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

void TVestrelDataSet::Translate(const char* source, char* dest, bool toOem) {
  if (!source) {
    dest[0] = 0;
    return;
  }
  if (translateASCII) {
    // Every code page the tables and the windows use holds ASCII alike: a
    // text without bytes above 0x7F reads the same on both sides.
    size_t length = 0;
    while (static_cast<uint8_t>(source[length]) - 1u < 0x7Fu) ++length;
    if (source[length] == 0) {
      if (source != dest) std::memmove(dest, source, length + 1);
      return;
    }
    if (toOem)
      ProgramToTableText(tableCodePage.page, source, dest);
    else
      TableToProgramText(tableCodePage.page, source, dest);
  } else if (source != dest) {
    std::strcpy(dest, source);
  }
}

}  // namespace vestrel
