#include "dataset/database_error.h"

#include <gtest/gtest.h>

namespace dataset {
namespace {

TEST(DatabaseError, FormatPutsTheArgumentInPlaceOfPercentS) {
  try {
    DatabaseErrorFmt("Cannot find file %s", "/data/CATALOG.DBF");
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot find file /data/CATALOG.DBF");
  }
  EXPECT_THROW(DatabaseErrorFmt("Table name missing", "x"), EDatabaseError);
}

}  // namespace
}  // namespace dataset
