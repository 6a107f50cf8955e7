// The fields of the dataset's table as CSV import and export see them: name,
// kind, place in the record, and the code page its text is stored in; and
// a stored value turned into CSV text. CSV carries the kinds C, N, F, D and L;
// a table with a field of another kind (memo, binary, Visual FoxPro kinds) is
// refused by both, naming the field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

struct CsvField {
  std::string name;  // as in the table (ASCII capitals)
  char type = 'C';
  int32_t offset = 0;  // in the record; byte 0 is the deletion mark
  int32_t width = 0;
  int32_t decimals = 0;
};

struct CsvTableLayout {
  std::vector<CsvField> fields;
  int32_t recordLength = 0;
  // The code page the table's bytes are in: the declared page of the table
  // (437 when none) when the dataset translates, otherwise the page the
  // dataset shows its text in (platform/code_pages.h numbers; 65001 UTF-8).
  int page = 437;
  // The first field of a kind CSV does not carry, "" when none.
  std::string unsupported;
  // Text naming the fields, kinds, widths and page: equal for tables that
  // store records alike.
  std::string Structure() const;
};

// REQUIRES: the dataset is active.
CsvTableLayout LayoutOf(vestrel::TVestrelDataSet& table);

// The CSV text (UTF-8) of field `field` of a stored record (`record` starts
// with the deletion mark): character fields decoded from the page without
// their trailing blanks, numbers without the blanks around them, dates
// (yyyymmdd) as yyyy-mm-dd, logicals as their letter.
std::string CsvValueOf(const CsvTableLayout& layout, const CsvField& field, const uint8_t* record);

}  // namespace wareloom
