// Dates as text in the short date format: formats whose texts fit eight
// characters (made in a word) and longer ones, literal text and a separator
// changed between two calls.
#include "dataset/value_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dataset {
namespace {

class ShortDateFormat {
 public:
  ShortDateFormat(const char* format, char separator) : saved_(FormatSettings()) {
    FormatSettings().shortDateFormat = format;
    FormatSettings().dateSeparator = separator;
  }
  ~ShortDateFormat() { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

TEST(DateText, EveryFormatGivesItsPartsWithTheirDigits) {
  const struct {
    const char* format;
    char separator;
    int year, month, day;
    const char* text;
  } cases[] = {
      {"M/d/yy", '/', 1998, 4, 6, "4/6/98"},
      {"d/M/yy", '/', 1998, 4, 6, "6/4/98"},  // as long as the format before
      {"M/d/yy", '/', 2024, 12, 31, "12/31/24"},
      {"M/d/yy", '-', 2005, 1, 9, "1-9-05"},
      {"MM/dd/yy", '/', 2005, 1, 9, "01/09/05"},
      {"dd.MM.yyyy", '.', 2024, 2, 9, "09.02.2024"},
      {"yyyy-MM-dd", '/', 1, 1, 1, "0001-01-01"},
      {"d/M/yyyy", '/', 9999, 12, 31, "31/12/9999"},
      {"yyMMdd", '/', 2000, 3, 4, "000304"},
      {"d. MMMM yyyy", '/', 2024, 7, 5, "5. 07 2024"},
      {"[d] M", '/', 2024, 7, 5, "[5] 7"},
      {"yyyy/MM/dd -", '/', 2024, 7, 5, "2024/07/05 -"},
      {"", '/', 2024, 7, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const ShortDateFormat format(c.format, c.separator);
    EXPECT_EQ(DateToText(c.year, c.month, c.day), c.text);
    char out[kDateCharsMax];
    EXPECT_EQ(std::string(out, DateToChars(c.year, c.month, c.day, out)), c.text);
  }
}

}  // namespace
}  // namespace dataset
