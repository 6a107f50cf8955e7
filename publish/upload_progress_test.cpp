#include "publish/upload_progress.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(UploadProgress, TextShowsSentOfTotalAndNeverOverstates) {
  struct Case {
    int64_t sent, total;
    const char* text;
    int permille;
  } cases[] = {
      {0, 0, "0 kB of 0 kB (100%)", 1000},
      {0, 1500, "0 kB of 2 kB (0%)", 0},
      {1, 1500, "1 kB of 2 kB (0%)", 0},
      {29999999, 30000000, "29.9 MB of 30.0 MB (99%)", 999},
      {30000000, 30000000, "30.0 MB of 30.0 MB (100%)", 1000},
      {4500000000LL, 9000000000LL, "4500.0 MB of 9000.0 MB (50%)", 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(c.sent, c.total), c.text);
    EXPECT_EQ(ProgressPermille(c.sent, c.total), c.permille);
  }
}

}  // namespace
}  // namespace wareloom
