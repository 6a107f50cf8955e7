#include "products/csv_export.h"

#include <cstring>

#include "engine/access/vestrel_dataset.h"
#include "platform/whole_file.h"
#include "products/csv_fields.h"
#include "products/csv_text.h"

namespace wareloom {

std::string ExportCsvText(vestrel::TVestrelDataSet& table, int32_t* records) {
  if (!table.Active()) table.Open();
  table.CheckBrowseMode();
  const CsvTableLayout layout = LayoutOf(table);
  if (!layout.unsupported.empty())
    throw EExportError("The table cannot be exported: " + layout.unsupported + ".");
  constexpr char kSeparator = ',';
  std::string out;
  for (size_t f = 0; f < layout.fields.size(); ++f) {
    if (f > 0) out += kSeparator;
    AppendCsvField(out, layout.fields[f].name, kSeparator);
  }
  out += "\r\n";

  int32_t count = 0;
  table.BeginSnapshotWalk();  // the file is a snapshot: read in blocks
  struct Restore {
    vestrel::TVestrelDataSet& table;
    dataset::TBookmark place;
    ~Restore() {
      try {
        table.EndSnapshotWalk();
        if (!place.empty()) table.GotoBookmark(place);
      } catch (...) {
        // The record it was on is gone (another program); it stays where the
        // walk ended.
      }
    }
  } restore{table, table.IsEmpty() ? dataset::TBookmark() : table.GetBookmark()};
  std::string value;
  for (table.First(); !table.Eof(); table.Next()) {
    const uint8_t* record = table.GetActiveRecBuf();
    if (!record || record[0] == '*') continue;  // shown deleted records are not live
    for (size_t f = 0; f < layout.fields.size(); ++f) {
      if (f > 0) out += kSeparator;
      value = CsvValueOf(layout, layout.fields[f], record);
      // A line of one empty field would be an empty line, which is no row.
      if (value.empty() && layout.fields.size() == 1) {
        out += "\"\"";
      } else {
        AppendCsvField(out, value, kSeparator);
      }
    }
    out += "\r\n";
    ++count;
  }
  if (records) *records = count;
  return out;
}

void ReplaceFileWith(const std::string& path, const std::string& bytes) {
  // An export is made again from the table at any time: not synced.
  int error = 0;
  if (platform::ReplaceFileWhole(path, bytes, {}, &error) != 0)
    throw EExportError("Cannot write " + path + ": " + std::strerror(error));
}

int32_t ExportCsvFile(vestrel::TVestrelDataSet& table, const std::string& path) {
  int32_t records = 0;
  const std::string text = ExportCsvText(table, &records);
  ReplaceFileWith(path, text);
  return records;
}

}  // namespace wareloom
