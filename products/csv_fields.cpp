#include "products/csv_fields.h"

#include "engine/access/vestrel_dataset.h"
#include "platform/code_pages.h"
#include "platform/utf8.h"
#include "products/csv_text.h"
#include "products/field_text.h"

namespace wareloom {

std::string CsvTableLayout::Structure() const {
  std::string s = std::to_string(recordLength) + "/" + std::to_string(page);
  for (const CsvField& f : fields) {
    s += ";" + f.name + ":" + f.type + ":" + std::to_string(f.offset) + ":" +
         std::to_string(f.width) + ":" + std::to_string(f.decimals);
  }
  return s;
}

CsvTableLayout LayoutOf(vestrel::TVestrelDataSet& table) {
  CsvTableLayout layout;
  vestrel::DatasetTable* t = table.Table();
  layout.recordLength = t->recordLength;
  layout.page = StoredTextPage(table);
  for (int32_t n = 1; n <= t->fieldCount; ++n) {
    CsvField f;
    f.name = t->FieldName(n);
    f.type = t->FieldType(n);
    f.offset = t->FieldOffset(n);
    f.width = t->FieldWidth(n);
    f.decimals = t->FieldDecimals(n);
    const bool carried =
        f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L';
    if (!carried && layout.unsupported.empty()) {
      layout.unsupported = "field " + f.name + " is of type " + std::string(1, f.type) +
                           ", which CSV files do not carry (only C, N, F, D and L fields)";
    }
    layout.fields.push_back(std::move(f));
  }
  return layout;
}

std::string CsvValueOf(const CsvTableLayout& layout, const CsvField& field, const uint8_t* record) {
  std::string_view bytes(reinterpret_cast<const char*>(record + field.offset),
                         static_cast<size_t>(field.width));
  // A 0 byte ends a value, as the engine reads one.
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  std::string out;
  if (field.type == 'C') {
    if (layout.page == platform::kCodePageUtf8 && IsValidUtf8(bytes)) return std::string(bytes);
    out.reserve(bytes.size());
    for (char c : bytes) {
      const uint8_t b = static_cast<uint8_t>(c);
      if (b < 0x80) {
        out += c;
      } else {
        platform::AppendUtf8(out, layout.page == platform::kCodePageUtf8
                                      ? platform::Cp1252ToUnicode(b)
                                      : platform::CodePageChar(layout.page, b));
      }
    }
    return out;
  }
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  if (field.type == 'D' && bytes.size() == 8 &&
      bytes.find_first_not_of("0123456789") == std::string_view::npos) {
    out.append(bytes.substr(0, 4)).append("-").append(bytes.substr(4, 2)).append("-");
    out.append(bytes.substr(6, 2));
    return out;
  }
  // Numbers, dates and logicals are ASCII; other bytes pass as Windows-1252.
  for (char c : bytes)
    platform::AppendUtf8(out, platform::Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace wareloom
