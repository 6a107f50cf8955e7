// The value accessors of DbfFile: each field's bytes in the record buffer
// read as raw text, display text, number, date or logical value, and values
// stored back. Nothing here touches the file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/dbf_numbers.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/dates.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "engine/services/text_routines.h"

namespace vestrel {

namespace {

// Texts longer than these are cut before they are read as numbers.
constexpr size_t kNumberReadLength = 31;
constexpr size_t kNumberStoreLength = 32;

// The binary forms of a Visual FoxPro table: a block number for M and G, an
// integer for I, a double for B, a scaled integer for Y, day and time for T.
bool IsBinaryForm(const DbfFile& table, char type) {
  if (table.versionByte != kVersionVisualFoxPro) return false;
  return type == 'B' || type == 'G' || type == 'I' || type == 'M' || type == 'T' || type == 'Y';
}

// The field's bytes, cut to the record buffer should a descriptor claim more.
struct FieldBytes {
  uint8_t* data;
  size_t size;
};

FieldBytes BytesOf(DbfFile& table, const FieldDescriptor& field) {
  const size_t end =
      std::min(table.recordBuffer.size(), static_cast<size_t>(std::max(0, table.recordLength)));
  const size_t offset = static_cast<size_t>(std::max(0, field.offset));
  if (offset >= end) return {table.recordBuffer.data(), 0};
  return {table.recordBuffer.data() + offset, std::min<size_t>(field.width, end - offset)};
}

// Little-endian integers of up to 8 bytes; bytes beyond the field read as 0.
uint64_t ReadLittleEndian(const FieldBytes& bytes, size_t from, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;) {
    const size_t at = from + i;
    value = (value << 8) | (at < bytes.size ? bytes.data[at] : 0);
  }
  return value;
}

void WriteLittleEndian(const FieldBytes& bytes, size_t from, size_t count, uint64_t value) {
  for (size_t i = 0; i < count; ++i, value >>= 8) {
    if (from + i < bytes.size) bytes.data[from + i] = static_cast<uint8_t>(value);
  }
}

bool IsFourBlanks(const FieldBytes& bytes, size_t from) {
  return from + 4 <= bytes.size && std::memcmp(bytes.data + from, "    ", 4) == 0;
}

long double ReadBinaryForm(const FieldBytes& bytes, char type) {
  switch (type) {
    case 'B': {
      const uint64_t bits = ReadLittleEndian(bytes, 0, 8);
      double value = 0;
      std::memcpy(&value, &bits, sizeof(value));
      return value;
    }
    case 'Y':
      return static_cast<long double>(static_cast<int64_t>(ReadLittleEndian(bytes, 0, 8))) / 10000;
    case 'T': {
      // Blank halves are how some programs leave an empty date and time.
      const int64_t day =
          IsFourBlanks(bytes, 0)
              ? 2415019
              : static_cast<int32_t>(static_cast<uint32_t>(ReadLittleEndian(bytes, 0, 4)));
      const int64_t milliseconds =
          IsFourBlanks(bytes, 4)
              ? 0
              : static_cast<int32_t>(static_cast<uint32_t>(ReadLittleEndian(bytes, 4, 4)));
      return static_cast<long double>((day - 1721425) * 86400000 + milliseconds);
    }
    default:  // I, M, G
      return static_cast<int32_t>(static_cast<uint32_t>(ReadLittleEndian(bytes, 0, 4)));
  }
}

bool FitsInt32(long double value) { return value >= -2147483648.0L && value < 2147483648.0L; }

// Stores `value` in a binary form; false when the form cannot hold it.
bool WriteBinaryForm(const FieldBytes& bytes, char type, long double value) {
  switch (type) {
    case 'B': {
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<double>::max())
        return false;
      const double stored = static_cast<double>(value);
      uint64_t bits = 0;
      std::memcpy(&bits, &stored, sizeof(bits));
      WriteLittleEndian(bytes, 0, 8, bits);
      return true;
    }
    case 'Y': {
      // Rounded, not truncated: a value read from the field, multiplied back,
      // can fall a hair below its integer and would lose 0.0001 each time.
      const long double scaled = std::round(value * 10000);
      if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) return false;
      WriteLittleEndian(bytes, 0, 8, static_cast<uint64_t>(static_cast<int64_t>(scaled)));
      return true;
    }
    case 'T': {
      if (!std::isfinite(value)) return false;
      const long double day = std::trunc(value / 86400000);
      const long double julianDay = day + 1721425;
      if (!FitsInt32(julianDay)) return false;
      const long double milliseconds = std::trunc(value - day * 86400000);
      if (!FitsInt32(milliseconds)) return false;
      WriteLittleEndian(bytes, 0, 4, static_cast<uint32_t>(static_cast<int32_t>(julianDay)));
      WriteLittleEndian(bytes, 4, 4, static_cast<uint32_t>(static_cast<int32_t>(milliseconds)));
      return true;
    }
    default: {  // I, M, G
      const long double whole = std::trunc(value);
      if (!FitsInt32(whole)) return false;
      WriteLittleEndian(bytes, 0, 4, static_cast<uint32_t>(static_cast<int32_t>(whole)));
      return true;
    }
  }
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Whether `text` is a non-empty part of TrueLetters.
bool IsTrueText(std::string_view text) {
  return !text.empty() && std::string_view(TrueLetters).find(text) != std::string_view::npos;
}

// The type letters a typed lookup accepts beside the one asked for.
std::string_view AlsoAccepted(char type) {
  switch (type) {
    case 'N':
      return "BFGIM";
    case 'G':
      return "BM";
    default:
      return "";
  }
}

void Report(DbfFile& table, int32_t code, int32_t subcode, const char* text) {
  table.lastError = code;
  table.ReportError(code, subcode, text);
}

// The message of an unreadable value: "Invalid <what> in field TABLE->FIELD
// (VALUE)".
void ReportUnreadable(DbfFile& table, const char* what, const FieldDescriptor& field,
                      std::string_view value) {
  std::string message = "Invalid ";
  message += what;
  message += " in field ";
  message += BaseName(table.fileName);
  message += "->";
  message += field.Name();
  message += " (";
  message += value;
  message += ")";
  Report(table, kErrFieldType, kSubUnreadable, message.c_str());
}

// The number text of a non-binary field as it is read: without blanks at
// either end, at most 31 characters. The leading blanks go before the cut so
// that a wide field's right-justified number is not cut away.
std::string NumberText(DbfFile& table, int32_t n) {
  const std::string raw = table.GetFieldText(n);
  std::string_view text = WithoutLeadingBlanks(WithoutTrailingBlanks(raw));
  return std::string(text.substr(0, kNumberReadLength));
}

// The field text shown in the invalid-number message: trailing blanks
// removed, at most 31 characters.
std::string ShownNumberText(DbfFile& table, int32_t n) {
  const std::string raw = table.GetFieldText(n);
  return std::string(WithoutTrailingBlanks(raw).substr(0, kNumberReadLength));
}

}  // namespace

std::string DbfFile::GetFieldText(int32_t n) {
  FieldDescriptor* field = Field(n);
  if (!field) return std::string();
  const FieldBytes bytes = BytesOf(*this, *field);
  const size_t length =
      static_cast<size_t>(std::find(bytes.data, bytes.data + bytes.size, 0) - bytes.data);
  return std::string(reinterpret_cast<const char*>(bytes.data), length);
}

std::string DbfFile::GetFieldTextByName(std::string_view name) {
  FieldDescriptor* field = FindField(name);
  return field ? GetFieldText(field->number) : std::string();
}

bool DbfFile::PutFieldText(int32_t n, std::string_view text) {
  FieldDescriptor* field = Field(n);
  if (!field) return false;
  const FieldBytes bytes = BytesOf(*this, *field);
  std::fill_n(bytes.data, bytes.size, ' ');
  const size_t length = std::min(text.size(), bytes.size);
  const bool leftJustified = field->type == 'C' || field->type == 'D' || field->type == 'L';
  std::copy_n(text.data(), length, bytes.data + (leftJustified ? 0 : bytes.size - length));
  if (static_cast<size_t>(n) < ChangeFlags.size()) ChangeFlags[static_cast<size_t>(n)] = 1;
  Notify(kNotifyFieldStored, n);
  return true;
}

bool DbfFile::PutFieldTextByName(std::string_view name, std::string_view text) {
  FieldDescriptor* field = FindField(name);
  return field ? PutFieldText(field->number, text) : false;
}

std::string DbfFile::GetString(int32_t n) {
  FieldDescriptor* field = Field(n);
  if (!field) return std::string();
  const FieldBytes bytes = BytesOf(*this, *field);
  const std::string_view text = WithoutTrailingBlanks(
      std::string_view(reinterpret_cast<const char*>(bytes.data), bytes.size));
  switch (field->type) {
    case 'D':
      return DayNumberToDisplayText(FileTextToDayNumber(text));
    case 'L':
      return IsTrueText(text) ? "T" : "F";
    case 'M':
    case 'G':
    case 'B': {
      bool hasMemo;
      // A Visual FoxPro table keeps M and G block numbers in binary; its B is
      // a double, not a memo, and keeps the marker of its raw bytes.
      if (IsBinaryForm(*this, field->type) && field->type != 'B') {
        hasMemo = ReadBinaryForm(bytes, field->type) > 0.1L;
      } else {
        hasMemo = WithoutLeadingBlanks(text) > std::string_view("0");
      }
      if (field->type == 'M') return hasMemo ? "---MEMO---" : "---memo---";
      if (field->type == 'G') return hasMemo ? "-GENERAL--" : "-general--";
      return hasMemo ? "--BINARY--" : "--binary--";
    }
    case 'N':
    case 'F': {
      const std::string_view number = WithoutLeadingBlanks(text);
      if (number.empty()) return FormatDbfNumber(0, field->decimals);
      return std::string(number);
    }
    default:
      return std::string(text);
  }
}

std::string DbfFile::GetStringByName(std::string_view name) {
  const int32_t n = FieldNumber(name);
  return n > 0 ? GetString(n) : std::string();
}

bool DbfFile::PutString(int32_t n, std::string_view text) {
  FieldDescriptor* field = Field(n);
  if (!field) return false;
  if (field->type == 'D') return PutDate(n, TextToDayNumber(text));
  // The binary forms take numbers too: their bytes are no text.
  if (field->type != 'N' && !IsBinaryForm(*this, field->type)) return PutFieldText(n, text);
  text = WithoutLeadingBlanks(WithoutTrailingBlanks(text)).substr(0, kNumberStoreLength);
  long double value = 0;
  if (!text.empty() && !ParseDbfNumber(text, &value)) {
    Report(*this, kErrFieldType, kSubStoreNumber, nullptr);
    return false;
  }
  return PutNumber(n, value);
}

bool DbfFile::PutStringByName(std::string_view name, std::string_view text) {
  FieldDescriptor* field = FindField(name);
  return field ? PutString(field->number, text) : false;
}

bool DbfFile::TryGetNumber(int32_t n, long double* value) {
  *value = 0;
  FieldDescriptor* field = Field(n);
  if (!field) return false;
  if (IsBinaryForm(*this, field->type)) {
    *value = ReadBinaryForm(BytesOf(*this, *field), field->type);
    return true;
  }
  const std::string text = NumberText(*this, n);
  if (text.empty()) return true;
  if (ParseDbfNumber(text, value)) return true;
  *value = 0;
  return false;
}

long double DbfFile::GetNumber(int32_t n) {
  FieldDescriptor* field = Field(n);
  if (!field) return 0;
  long double value = 0;
  if (TryGetNumber(n, &value)) return value;
  ReportUnreadable(*this, "number", *field, ShownNumberText(*this, n));
  return 0;
}

long double DbfFile::GetNumberByName(std::string_view name) {
  FieldDescriptor* field = FindTypedField(name, 'N');
  return field ? GetNumber(field->number) : 0;
}

bool DbfFile::PutNumber(int32_t n, long double value) {
  FieldDescriptor* field = Field(n);
  if (!field) return false;
  const char type = field->type;
  const bool binary = IsBinaryForm(*this, type);
  if (!binary && type != 'B' && type != 'F' && type != 'G' && type != 'M' && type != 'N') {
    Report(*this, kErrFieldType, kSubFieldType, nullptr);
    return false;
  }
  const std::string text = FormatDbfNumber(value, field->decimals);
  const FieldBytes bytes = BytesOf(*this, *field);
  // Infinities and NaN have no text form; every form refuses what it cannot
  // hold rather than store something else.
  const bool stored = binary ? WriteBinaryForm(bytes, type, value)
                             : std::isfinite(value) && text.size() <= bytes.size;
  if (!stored) {
    const std::string message = field->Name() + " - " + text;
    Report(*this, kErrNumberTooWide, kSubStoreNumber, message.c_str());
    return false;
  }
  if (!binary) return PutFieldText(n, text);
  if (static_cast<size_t>(n) < ChangeFlags.size()) ChangeFlags[static_cast<size_t>(n)] = 1;
  return true;
}

bool DbfFile::PutNumberByName(std::string_view name, long double value) {
  FieldDescriptor* field = FindTypedField(name, 'N');
  return field ? PutNumber(field->number, value) : false;
}

int32_t DbfFile::GetDate(int32_t n) {
  FieldDescriptor* field = Field(n);
  if (!field) return 0;
  const std::string text = GetFieldText(n);
  const int32_t dayNumber = TextToDayNumber(text);
  if (dayNumber != -1) return dayNumber;
  ReportUnreadable(*this, "date", *field, text);
  return 0;
}

int32_t DbfFile::GetDateByName(std::string_view name) {
  FieldDescriptor* field = FindTypedField(name, 'D');
  return field ? GetDate(field->number) : -1;
}

bool DbfFile::PutDate(int32_t n, int32_t dayNumber) {
  FieldDescriptor* field = Field(n);
  if (!field) return false;
  if (dayNumber == -1) {
    Report(*this, kErrFieldType, kSubStoreDate, nullptr);
    return false;
  }
  if (field->type != 'D') return false;
  return PutFieldText(n, DayNumberToFileText(dayNumber));
}

bool DbfFile::PutDateByName(std::string_view name, int32_t dayNumber) {
  FieldDescriptor* field = FindTypedField(name, 'D');
  return field ? PutDate(field->number, dayNumber) : false;
}

bool DbfFile::GetLogical(int32_t n) { return IsTrueText(GetFieldText(n)); }

bool DbfFile::GetLogicalByName(std::string_view name) {
  FieldDescriptor* field = FindTypedField(name, 'L');
  return field ? GetLogical(field->number) : false;
}

bool DbfFile::PutLogical(int32_t n, bool value) {
  FieldDescriptor* field = Field(n);
  if (!field) return false;
  if (field->type != 'L') {
    Report(*this, kErrFieldType, kSubFieldType, nullptr);
    return false;
  }
  return PutFieldText(n, value ? "T" : "F");
}

bool DbfFile::PutLogicalByName(std::string_view name, bool value) {
  FieldDescriptor* field = FindTypedField(name, 'L');
  return field ? PutLogical(field->number, value) : false;
}

FieldDescriptor* DbfFile::FindTypedField(std::string_view name, char type) {
  FieldDescriptor* field = FindField(name);
  if (!field) return nullptr;
  if (field->type == type || AlsoAccepted(type).find(field->type) != std::string_view::npos)
    return field;
  Report(*this, kErrFieldType, kSubFieldType, field->Name().c_str());
  return nullptr;
}

void DbfFile::BlankRecord() {
  const size_t length =
      std::min(recordBuffer.size(), static_cast<size_t>(std::max(0, recordLength)));
  std::fill_n(recordBuffer.begin(), length, ' ');
  for (FieldDescriptor& field : fields) {
    if (field.memoFile) field.memoFile->ClearText();
  }
  for (FieldDescriptor& field : fields) {
    if (IsBinaryForm(*this, field.type)) {
      PutNumber(field.number, 0);
    } else if (field.type == 'N' || field.type == 'F') {
      // A field too narrow even for its zero stays blank rather than make
      // every new record fail.
      if (FormatDbfNumber(0, field.decimals).size() <= BytesOf(*this, field).size) {
        PutNumber(field.number, 0);
      }
    }
  }
  std::fill(ChangeFlags.begin(), ChangeFlags.end(), 1);
  Notify(kNotifyBlanked, 0);
}

}  // namespace vestrel
