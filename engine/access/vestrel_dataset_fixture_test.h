// Test helpers for the dataset component over real table files: tables made
// from field texts, a dataset set up as the program sets it, a walk over a
// field, the message of a call that raises, and the byte another program
// locks for a record.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel::testing {

using platform::testing::TempFolder;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;

struct FieldSpec {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
};

// A dBASE III table `name` in `folder` with `fields`; each record is given
// as the raw texts of its fields (padded with blanks to the width), and the
// records whose numbers are in `deleted` carry the deletion mark.
inline std::string MakeTable(const TempFolder& folder, const std::string& name,
                             const std::vector<FieldSpec>& fields,
                             const std::vector<std::vector<std::string>>& records,
                             const std::set<int32_t>& deleted = {}) {
  const std::string path = folder.Path(name);
  {
    DbfCreator creator(path);
    for (const FieldSpec& f : fields) creator.AddField(f.name, f.type, f.width, f.decimals);
  }
  DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  for (const auto& record : records) {
    table.BlankRecord();
    for (size_t i = 0; i < record.size(); ++i) {
      std::string text = record[i];
      text.resize(fields[i].width, ' ');
      std::memcpy(table.recordBuffer.data() + table.FieldOffset(static_cast<int32_t>(i + 1)),
                  text.data(), text.size());
    }
    EXPECT_TRUE(table.AppendRecord());
  }
  for (int32_t n : deleted) {
    EXPECT_TRUE(table.GoToRecord(n));
    EXPECT_TRUE(table.DeleteRecord());
  }
  return path;
}

inline std::string MakeNames(const TempFolder& folder, const std::vector<std::string>& names,
                             const std::set<int32_t>& deleted = {}) {
  std::vector<std::vector<std::string>> records;
  for (const std::string& n : names) records.push_back({n});
  return MakeTable(folder, "t.dbf", {{"NAME", 'C', 10, 0}}, records, deleted);
}

// A dataset on `table` in `folder`, as the program sets it up.
class DataSetOn {
 public:
  DataSetOn(const TempFolder& folder, const std::string& table) {
    set.SetDatabaseName(folder.path());
    set.SetTableName(table);
  }
  TVestrelDataSet set;
};

inline std::vector<std::string> Walk(TVestrelDataSet& set, int field = 0) {
  std::vector<std::string> out;
  for (set.First(); !set.Eof(); set.Next()) out.push_back(set.Fields()[field].AsString());
  return out;
}

template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The byte another program locks for record n under the default protocol.
inline uint32_t RecordLockOffset(const TVestrelDataSet& set, int32_t n) {
  const DatasetTable& t = *set.Table();
  return t.fileLockBase + static_cast<uint32_t>(t.headerLength) +
         static_cast<uint32_t>(n - 1) * static_cast<uint32_t>(t.recordLength);
}

}  // namespace vestrel::testing
