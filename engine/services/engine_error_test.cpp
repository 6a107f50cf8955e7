#include "engine/services/engine_error.h"

#include <gtest/gtest.h>

#include "engine/services/error_recorder_test.h"

namespace vestrel {
namespace {

TEST(EngineErrorMessage, CodeSubcodeTwoBlanksThenText) {
  struct Case {
    int32_t code, subcode;
    const char* text;
    const char* message;
  } cases[] = {
      {5, 1109, "C:\\WORK\\CATALOG.DBF", "Vestrel Error 5, SubCode 1109  C:\\WORK\\CATALOG.DBF"},
      {5, 1109, nullptr, "Vestrel Error 5, SubCode 1109  "},
      {1003, 1298, "", "Vestrel Error 1003, SubCode 1298  "},
      {-3, 0, "x", "Vestrel Error -3, SubCode 0  x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngineErrorMessage(c.code, c.subcode, c.text), c.message);
  }
}

TEST(DefaultErrorHandler, RaisesInOutErrorWithTheMessage) {
  try {
    DefaultErrorHandler(2, 1107, "/data/catalog.dbf");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.errorCode, 2);
    EXPECT_STREQ(e.what(), "Vestrel Error 2, SubCode 1107  /data/catalog.dbf");
  }
}

TEST(DefaultErrorHandler, CodeZeroIsNoReportWhateverTheSubcode) {
  for (int32_t subcode : {0, 1101, -1, -7}) {
    EXPECT_NO_THROW(DefaultErrorHandler(0, subcode, "ignored"));
  }
}

TEST(DefaultErrorHandlerDeathTest, NegativeSubcodeEndsTheProgramWithTheCode) {
  EXPECT_EXIT(DefaultErrorHandler(213, -1, nullptr), testing::ExitedWithCode(213),
              "Runtime error 213");
  EXPECT_EXIT(DefaultErrorHandler(2, -7, "index.ndx"), testing::ExitedWithCode(2),
              "Runtime error 2");
}

TEST(EngineError, GoesToTheInstalledHandler) {
  ErrorRecorder recorder;
  EngineError(33, 1112, "/t/a.dbf");
  EngineError(230, 6103, nullptr);
  std::vector<RecordedError> expected = {{33, 1112, true, "/t/a.dbf"}, {230, 6103, false, ""}};
  EXPECT_EQ(ErrorRecorder::Reports(), expected);
}

TEST(EngineError, WithoutAHandlerUsesTheDefault) {
  EngineErrorProc saved = EngineErrorHandler;
  EngineErrorHandler = nullptr;
  EXPECT_THROW(EngineError(5, 1109, nullptr), EInOutError);
  EngineErrorHandler = saved;
}

}  // namespace
}  // namespace vestrel
