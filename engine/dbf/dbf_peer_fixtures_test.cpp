// Tables written by dBASE, FoxPro, Visual FoxPro and other programs, read
// where they lie: each opens and every record and memo reads, or the table
// is refused with the code its layout calls for. Where a listing of another
// reader exists (*_summary.txt) the record count and the field table must
// agree with it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/dbf_file.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kReadOnlyShared = 0x40;

struct Listing {
  int32_t records = -1;
  struct Field {
    std::string name;
    char type;
    int width, decimals;
  };
  std::vector<Field> fields;
};

// The record count and the field lines of a *_summary.txt listing.
Listing ReadListing(const fs::path& path) {
  Listing listing;
  std::ifstream in(path);
  std::string line;
  bool inFields = false;
  while (std::getline(in, line)) {
    if (line.rfind("Records: ", 0) == 0) listing.records = std::stoi(line.substr(9));
    if (line.rfind("-----", 0) == 0) {
      inFields = true;
      continue;
    }
    if (!inFields) continue;
    std::istringstream words(line);
    Listing::Field field;
    std::string type;
    if (words >> field.name >> type >> field.width >> field.decimals && type.size() == 1) {
      field.type = type[0];
      listing.fields.push_back(field);
    }
  }
  return listing;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool IsTableFile(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dbf" || ext == ".dbc";
}

uint8_t FirstByte(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char c = 0;
  in.get(c);
  return static_cast<uint8_t>(c);
}

TEST(DbfPeerFixtures, EveryTableOpensAndReadsOrIsRefusedForItsLayout) {
  const char* root = std::getenv("WARELOOM_PEER_FIXTURES");
  if (!root || !fs::is_directory(root)) {
    GTEST_SKIP() << "no peer fixtures folder";
  }

  // Version bytes of tables the engine does not open: FoxBase, Visual FoxPro
  // with autoincrement or varchar fields, dBASE IV with an SQL table.
  const std::map<uint8_t, int32_t> refusedVersions = {
      {0x02, kErrNotATable}, {0x31, kErrNotATable}, {0x32, kErrNotATable}, {0x8C, kErrNotATable}};
  // A table without any field (written by GDAL for a shape without
  // attributes) has nothing the engine can hold a record in.
  const std::map<std::string, int32_t> refusedFiles = {{"polygon.dbf", kErrTableSetup}};

  int tables = 0;
  int listed = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !IsTableFile(entry.path())) continue;
    const fs::path& path = entry.path();
    SCOPED_TRACE(path.string());
    ++tables;
    int32_t expectedCode = 0;
    if (auto it = refusedVersions.find(FirstByte(path)); it != refusedVersions.end()) {
      expectedCode = it->second;
    }
    if (auto it = refusedFiles.find(path.filename().string()); it != refusedFiles.end()) {
      expectedCode = it->second;
    }

    ErrorRecorder recorder;
    DbfFile table(path.string(), kReadOnlyShared);
    if (expectedCode != 0) {
      EXPECT_EQ(table.kindTag, kKindDiskFile);
      EXPECT_EQ(ErrorRecorder::Reports(),
                (std::vector<RecordedError>{{expectedCode, kSubOpenTable, true,
                                             fs::absolute(path).lexically_normal().string()}}));
      continue;
    }
    ASSERT_EQ(table.kindTag, kKindDbfFile) << "code " << table.lastError;
    ASSERT_TRUE(table.Activate());
    int32_t read = 0;
    while (table.GoToRecord(NextRecord)) {
      ++read;
      for (int32_t n = 1; n <= table.fieldCount; ++n) {
        if (table.MemoOf(n)) table.LoadMemo(n);
      }
    }
    EXPECT_EQ(read, table.recordCount);
    EXPECT_TRUE(table.EndFlag);
    // Tables shipped without their memo file, and the database container,
    // whose memo file is a .DCT: the missing memo file is reported once and
    // the records still read.
    const std::string file = path.filename().string();
    if (file.find("_missing_memo") != std::string::npos || path.extension() == ".DBC") {
      ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
      EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrFileNotFound);
      EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubOpenMemo);
      EXPECT_FALSE(table.hasMemo);
    } else {
      for (const RecordedError& e : ErrorRecorder::Reports()) {
        ADD_FAILURE() << e.code << "/" << e.subcode << " " << e.text;
      }
    }

    const fs::path summary = path.parent_path() / (path.stem().string() + "_summary.txt");
    if (!fs::exists(summary)) continue;
    ++listed;
    const Listing listing = ReadListing(summary);
    EXPECT_EQ(table.recordCount, listing.records);
    ASSERT_EQ(table.fieldCount, static_cast<int32_t>(listing.fields.size()));
    for (int32_t n = 1; n <= table.fieldCount; ++n) {
      const Listing::Field& f = listing.fields[static_cast<size_t>(n - 1)];
      SCOPED_TRACE(f.name);
      // The listing shows names decoded from the table's code page; the
      // engine keeps the bytes.
      if (IsAscii(f.name)) {
        EXPECT_EQ(table.FieldName(n), f.name);
      }
      EXPECT_EQ(table.FieldType(n), f.type);
      EXPECT_EQ(table.FieldWidth(n), f.width);
      EXPECT_EQ(table.FieldDecimals(n), f.decimals);
    }
  }
  EXPECT_GT(tables, 20);
  EXPECT_GT(listed, 5);
}

}  // namespace
}  // namespace vestrel
