#include "engine/services/engine_start.h"

#include <gtest/gtest.h>

#include "engine/services/char_tables.h"
#include "engine/services/dates.h"
#include "engine/services/engine_error.h"

namespace vestrel {
namespace {

void NoHandler(int32_t, int32_t, const char*) {}

// The test binary starts the engine before any test runs, so the state is
// spoiled first: a start that set nothing would leave it spoiled.
TEST(EngineStart, SetsTheCaseAndCollationTablesTheErrorRoutineAndTheDateFormat) {
  const EngineStartOptions options = EngineOptions();
  CaseTable = nullptr;
  CollationTable = UpperCaseTable;
  EngineErrorHandler = NoHandler;
  const uint8_t dateFormat = ChooseDateFormat("dd.MM.yyyy", ".");
  ASSERT_NE(dateFormat, ChooseDateFormat(options.shortDateFormat, options.dateSeparator));
  DateFormat = dateFormat;

  EngineStart(options);
  EXPECT_EQ(CaseTable, UpperCaseTable);
  EXPECT_EQ(CollationTable, nullptr);
  EXPECT_EQ(EngineErrorHandler, &DefaultErrorHandler);
  EXPECT_EQ(DateFormat, ChooseDateFormat(options.shortDateFormat, options.dateSeparator));
  EXPECT_TRUE(EngineStarted());
}

}  // namespace
}  // namespace vestrel
