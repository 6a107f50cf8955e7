#include "app/wareloom_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/engine_options.h"
#include "app/main_form.h"
#include "engine/services/engine_start.h"

namespace wareloom {
namespace {

WareloomApplication& App() {
  WareloomApplication* app = WareloomApplication::Instance();
  EXPECT_NE(app, nullptr);
  return *app;
}

TEST(Application, CarriesTheProgramsTitleWithoutTouchingWindowCaptions) {
  EXPECT_EQ(QCoreApplication::applicationName(), "Online Wareloom");
  EXPECT_TRUE(QGuiApplication::applicationDisplayName() == "Online Wareloom" ||
              QGuiApplication::applicationDisplayName().isEmpty());
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
}

class EnginePump : public testing::Test {
 protected:
  void SetUp() override {
    vestrel::EngineStartOptions options;
    options.aliasFilePath = "/nonexistent/vestrel.cfg";
    options.shortDateFormat = "M/d/yy";
    options.dateSeparator = "/";
    vestrel::EngineStart(options);
    App().SetProgramExit([this](int code) { exits.push_back(code); });
  }
  void TearDown() override {
    App().SetProgramExit(nullptr);
    vestrel::EngineStop();
  }
  std::vector<int> exits;
};

TEST_F(EnginePump, RunsPendingEventsAndGoesOnWhenNoQuitWasAsked) {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  App().PumpEvents();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(vestrel::EngineStarted());
}

TEST_F(EnginePump, AQuitDuringThePumpStopsTheEngineAndEndsTheProgram) {
  AppForms forms = CreateForms();
  forms.CatMainForm->show();
  // The user closes the main window while the engine waits in a retry.
  QTimer::singleShot(0, forms.CatMainForm.get(), &QWidget::close);
  App().PumpEvents();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(vestrel::EngineStarted()) << "locks released before the end";
}

TEST_F(EnginePump, AQuitAskedBeforeThePumpDoesNotEndTheProgramInsideIt) {
  // After the event loop ended (windows being destroyed), a retry still pumps.
  App().RequestQuit();
  App().PumpEvents();
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(vestrel::EngineStarted());
}

// A handler outside the commands that lets an error escape.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("escaped from a handler");
    return QObject::event(e);
  }
};

TEST(Application, AnErrorEscapingAnEventHandlerIsShownAndTheLoopGoesOn) {
  std::vector<QString> shown;
  ErrorMessageShower previous =
      SetErrorMessageShower([&](const QString& m) { shown.push_back(m); });
  Thrower thrower;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  bool later = false;
  QTimer::singleShot(0, [&] { later = true; });
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, std::vector<QString>{"escaped from a handler"});
  EXPECT_TRUE(later);
  SetErrorMessageShower(previous);
}

TEST(ErrorText, Utf8MessagesStayUtf8OthersAreWindows1252) {
  EXPECT_EQ(MessageFromBytes("Cannot find file /home/zo\xC3\xAB/CATALOG.DBF"),
            QString::fromUtf8("Cannot find file /home/zoë/CATALOG.DBF"));
  EXPECT_EQ(MessageFromBytes("Cannot find file C:\\zo\xEB\\CATALOG.DBF"),
            QString::fromUtf8("Cannot find file C:\\zoë\\CATALOG.DBF"));
  EXPECT_EQ(MessageFromBytes("price \x80"
                             "5"),
            QString::fromUtf8("price €5"));
}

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
  vestrel::EngineStartOptions options = MakeEngineOptions(App());
  EXPECT_EQ(options.aliasFilePath, "/etc/vestrel.cfg");
  EXPECT_FALSE(options.programFolder.empty());
  EXPECT_TRUE(options.pump);
  EXPECT_TRUE(options.fatalNotice);
}

}  // namespace
}  // namespace wareloom
