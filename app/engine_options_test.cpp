#include "app/engine_options.h"

#include <gtest/gtest.h>

#include "app/wareloom_application.h"
#include "dataset/value_text.h"
#include "engine/access/vestrel_blob_stream.h"
#include "engine/services/engine_start.h"

namespace wareloom {
namespace {

TEST(EngineOptions, TakeTheUsersShortDateFormatAndItsSeparator) {
  struct Case {
    QLocale locale;
    const char* format;
    const char* separator;
  } cases[] = {
      {QLocale::c(), "M/d/yy", "/"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yy", "/"},
      {QLocale(QLocale::German, QLocale::Germany), "dd.MM.yy", "."},
      {QLocale(QLocale::Dutch, QLocale::Netherlands), "dd-MM-yyyy", "-"},
  };
  for (const Case& c : cases) {
    UserDateFormat f = DateFormatOf(c.locale);
    EXPECT_EQ(f.shortDateFormat, c.format) << c.locale.name().toStdString();
    EXPECT_EQ(f.dateSeparator, c.separator) << c.locale.name().toStdString();
  }
}

// The start that the program and wareloom-cli share: the engine and the
// dataset layer get one locale's formats, so the page that either builds
// writes numbers and dates alike.
class StartFromLocale : public testing::Test {
 protected:
  StartFromLocale()
      : wasStarted_(vestrel::EngineStarted()),
        savedOptions_(vestrel::EngineOptions()),
        savedFormats_(dataset::FormatSettings()) {}
  ~StartFromLocale() override {
    vestrel::SetShowExceptionHook({});
    dataset::FormatSettings() = savedFormats_;
    if (wasStarted_) {
      vestrel::EngineStart(savedOptions_);
    } else {
      vestrel::EngineStop();
    }
  }

 private:
  bool wasStarted_;
  vestrel::EngineStartOptions savedOptions_;
  dataset::TFormatSettings savedFormats_;
};

TEST_F(StartFromLocale, TheEngineAndTheDatasetGetTheLocalesFormats) {
  StartEngineFromLocale("/srv/shop", QLocale(QLocale::German, QLocale::Germany));
  ASSERT_TRUE(vestrel::EngineStarted());
  const vestrel::EngineStartOptions& options = vestrel::EngineOptions();
  EXPECT_EQ(options.programFolder, "/srv/shop");
  EXPECT_EQ(options.aliasFilePath, "/etc/vestrel.cfg");
  EXPECT_EQ(options.shortDateFormat, "dd.MM.yy");
  EXPECT_EQ(options.dateSeparator, ".");
  EXPECT_FALSE(options.pump) << "a command-line tool has no pump";
  EXPECT_FALSE(options.fatalNotice);
  const dataset::TFormatSettings& formats = dataset::FormatSettings();
  EXPECT_EQ(formats.shortDateFormat, "dd.MM.yy");
  EXPECT_EQ(formats.dateSeparator, '.');
  EXPECT_EQ(formats.decimalSeparator, ',');
  EXPECT_EQ(dataset::FloatToText(249.5), "249,5") << "a number as the page shows it";

  StartEngineFromLocale("/srv/shop", QLocale::c());
  EXPECT_EQ(vestrel::EngineOptions().shortDateFormat, "M/d/yy");
  EXPECT_EQ(dataset::FormatSettings().dateSeparator, '/');
  EXPECT_EQ(dataset::FloatToText(249.5), "249.5");
}

TEST_F(StartFromLocale, TheWindowedProgramAddsItsPumpAndNotices) {
  WareloomApplication* app = WareloomApplication::Instance();
  ASSERT_NE(app, nullptr);
  const ProgramHooks hooks = WindowedProgramHooks(*app);
  EXPECT_TRUE(hooks.pump);
  EXPECT_TRUE(hooks.fatalNotice);
  EXPECT_TRUE(hooks.showException);
  StartEngineFromLocale("/srv/shop", QLocale::c(), hooks);
  EXPECT_TRUE(vestrel::EngineOptions().pump);
  EXPECT_TRUE(vestrel::EngineOptions().fatalNotice);
}

}  // namespace
}  // namespace wareloom
