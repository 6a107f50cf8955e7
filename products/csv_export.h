// CSV export of the product table: every live record in table order, one
// line each after a header line of the field names, in UTF-8, separated by
// commas and quoted as RFC 4180 requires, with CR LF line ends. The file is
// written under a temporary name beside the target as the table is walked
// (about a megabyte of it held at a time, whatever the table's size) and
// renamed over the target once complete, so a failed export leaves an
// earlier file whole. No Qt.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

class EExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The CSV text of the dataset's table (opened when it is not active); the
// dataset comes back to the record it was on. `records` receives the count.
// Raises EExportError for a table with a field CSV does not carry.
std::string ExportCsvText(vestrel::TVestrelDataSet& table, int32_t* records);

// Writes that text to `path` (platform/whole_file.h: a symbolic link stays
// one, the file keeps its mode, a read-only file is refused) and answers the
// number of records. Raises EExportError when the file cannot be written
// ("Cannot write <path>: <reason>"), and the dataset's error when the walk
// fails; the target is then as it was.
int32_t ExportCsvFile(vestrel::TVestrelDataSet& table, const std::string& path);

}  // namespace wareloom
