// Records of an open table as JSON objects and back: RecordDumper writes the
// current record buffer of a DbfFile as one dump line; RecordLoader fills the
// record buffer (and the memo file) from such a line for an append. The
// conversion of each field is chosen once per table, not per record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbf/dbf_file.h"
#include "tools/json_lines.h"
#include "tools/text_codec.h"

namespace wareloom {

// How one field is written and read.
enum class FieldForm {
  kText,       // C and letters without a form of their own: code page text
  kNumber,     // N, F: decimal text
  kDate,       // D: YYYYMMDD
  kLogical,    // L
  kMemoText,   // M: memo text in the code page
  kMemoBytes,  // B, G memos: base64
  kInteger,    // I of 0x30 tables: 4-byte integer
  kDouble,     // B of 0x30 tables: 8-byte IEEE double
  kCurrency,   // Y of 0x30 tables: 8-byte integer of ten-thousandths
  kDateTime,   // T of 0x30 tables: Julian day and milliseconds
};

FieldForm FormOf(const vestrel::FieldDescriptor& field, uint8_t versionByte);

// The key of each field in a dump line, in field order, as bytes of the
// table's code page: the field's name, except that a name which an earlier
// field already has (compared without regard to case, as the engine finds
// fields) gets "_2", "_3", ... after it, the first that no field is named,
// so that every key of a line is unique and an append finds that field again.
std::vector<std::string> DumpKeys(const vestrel::DbfFile& table);

class RecordDumper {
 public:
  RecordDumper(vestrel::DbfFile& table, const ByteCodec& codec);
  // The current record (number `recno`) as one line.
  void Write(JsonLineWriter& out, int32_t recno);

 private:
  struct Column {
    int32_t number;
    FieldForm form;
    std::string key;  // escaped field name
  };
  void WriteMemo(JsonLineWriter& out, const Column& column, const uint8_t* raw, int width);

  vestrel::DbfFile& table_;
  const ByteCodec& codec_;
  std::vector<Column> columns_;
  std::vector<uint8_t> memo_;
};

class RecordLoader {
 public:
  RecordLoader(vestrel::DbfFile& table, const ByteCodec& codec);
  // Appends the record of one dump line; false with a message in *error
  // when the line does not fit the table (nothing is written then) or an
  // engine step failed (the engine has reported it).
  bool Append(const std::vector<JsonMember>& members, std::string* error);

 private:
  struct Pending {
    int32_t number;
    FieldForm form;
    const JsonValue* value;
    std::string bytes;  // encoded text, decoded base64, file form of a date
  };
  bool Prepare(const JsonMember& member, Pending* pending, std::string* error);
  bool Store(const Pending& pending);

  vestrel::DbfFile& table_;
  const ByteCodec& codec_;
  // The dump key of each field as UTF-8, in field order.
  std::vector<std::string> keys_;
};

}  // namespace wareloom
