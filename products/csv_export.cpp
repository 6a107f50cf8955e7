#include "products/csv_export.h"

#include <cstring>
#include <exception>
#include <functional>

#include "engine/access/vestrel_dataset.h"
#include "platform/whole_file.h"
#include "products/csv_fields.h"
#include "products/csv_text.h"

namespace wareloom {
namespace {

// Lines are handed on in pieces of about this size: large enough that the
// hand-over costs nothing per line, small enough to stay in the cache.
constexpr size_t kPiece = 64 * 1024;

// Takes the CSV text piece by piece; false stops the walk.
using PutText = std::function<bool(std::string_view)>;

// Opens the dataset when it is not active, ends a pending edit and answers
// the table's layout; raises EExportError for a field CSV does not carry,
// before anything is written.
CsvTableLayout PrepareExport(vestrel::TVestrelDataSet& table) {
  if (!table.Active()) table.Open();
  table.CheckBrowseMode();
  CsvTableLayout layout = LayoutOf(table);
  if (!layout.unsupported.empty())
    throw EExportError("The table cannot be exported: " + layout.unsupported + ".");
  return layout;
}

// Walks the table and puts its CSV text, the header line first; the dataset
// comes back to the record it was on. False when `put` refused a piece.
bool WriteCsv(vestrel::TVestrelDataSet& table, const CsvTableLayout& layout, const PutText& put,
              int32_t* records) {
  constexpr char kSeparator = ',';
  std::string out;
  out.reserve(kPiece + 4096);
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
    if (out.size() >= kPiece) {
      if (!put(out)) return false;
      out.clear();
    }
  }
  if (!put(out)) return false;
  if (records) *records = count;
  return true;
}

}  // namespace

std::string ExportCsvText(vestrel::TVestrelDataSet& table, int32_t* records) {
  const CsvTableLayout layout = PrepareExport(table);
  std::string text;
  WriteCsv(
      table, layout,
      [&text](std::string_view piece) {
        text.append(piece);
        return true;
      },
      records);
  return text;
}

int32_t ExportCsvFile(vestrel::TVestrelDataSet& table, const std::string& path) {
  const CsvTableLayout layout = PrepareExport(table);
  int32_t records = 0;
  // The walk's own failure (a read the engine reports) is raised once the
  // file is given up, with the target as it was.
  std::exception_ptr failure;
  const platform::StreamProducer produce = [&](platform::StreamSink& sink) {
    try {
      return WriteCsv(
          table, layout, [&sink](std::string_view piece) { return sink.Put(piece); }, &records);
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
  // An export is made again from the table at any time: not synced.
  int error = 0;
  const int32_t code = platform::ReplaceFileStreamed(path, produce, {}, &error);
  if (failure) std::rethrow_exception(failure);
  if (code != 0) throw EExportError("Cannot write " + path + ": " + std::strerror(error));
  return records;
}

}  // namespace wareloom
