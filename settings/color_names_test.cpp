#include "settings/color_names.h"

#include <gtest/gtest.h>

#include <QColor>
#include <string>

namespace wareloom {
namespace {

TEST(ClipboardColorTest, TakesOneLineThatIsAColourAndNothingElse) {
  const struct {
    std::string clipboard;
    std::optional<std::string> taken;
  } cases[] = {
      // The picker's names, as it hands them over, and in other letter case.
      {"Fuchsia", "Fuchsia"},
      {"Gray", "Gray"},
      {"navy", "navy"},
      {"WHITE", "WHITE"},
      // Other HTML colour names, and the spelling with "grey".
      {"CornflowerBlue", "CornflowerBlue"},
      {"lightgoldenrodyellow", "lightgoldenrodyellow"},
      {"darkslategrey", "darkslategrey"},
      // #RRGGBB in either case.
      {"#1a2B3c", "#1a2B3c"},
      {"#FFFFFF", "#FFFFFF"},
      // One line with its line end and the blanks around it.
      {"Red\n", "Red"},
      {"Red\r\n", "Red"},
      {"  Teal\t\r", "Teal"},
      // Not a colour: the field keeps what it held.
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"   ", std::nullopt},
      {"hunter2", std::nullopt},
      {"Red\nGreen", std::nullopt},
      {"Red\n\n", std::nullopt},
      {"\nRed", std::nullopt},
      {"Red\"><script>", std::nullopt},
      {"Re d", std::nullopt},
      {std::string("Red\0", 4), std::nullopt},
      {"Gr\xC3\xBCn", std::nullopt},
      {"clRed", std::nullopt},
      {"transparent", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#12345G", std::nullopt},
      {"#abc", std::nullopt},
      {"123456", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipboardColor(c.clipboard), c.taken) << '"' << c.clipboard << '"';
  }
}

TEST(ClipboardColorTest, TakesEveryNameOfThePickerAndEveryNamedColourQtKnows) {
  for (int i = 0; i < kGridColorCount; ++i) {
    const std::string name = ColorName(GridColor(i));
    EXPECT_EQ(ClipboardColor(name), name) << "square " << i;
  }
  // Qt's list of the named colours, as a second source.
  for (const QString& name : QColor::colorNames()) {
    if (name == QLatin1String("transparent")) continue;
    EXPECT_TRUE(ClipboardColor(name.toStdString()).has_value()) << name.toStdString();
  }
}

}  // namespace
}  // namespace wareloom
