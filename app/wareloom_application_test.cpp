#include "app/wareloom_application.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/about_box.h"
#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/main_form.h"
#include "engine/services/engine_start.h"
#include "products/catdat_form.h"
#include "settings/color_picker_form.h"
#include "settings/help_form.h"
#include "settings/setup_form.h"

namespace wareloom {
namespace {

WareloomApplication& App() {
  WareloomApplication* app = WareloomApplication::Instance();
  EXPECT_NE(app, nullptr);
  return *app;
}

// Whether the program gave itself a display name of its own. Without one,
// applicationDisplayName() answers the application name, so the answer alone
// cannot tell; a display name of its own stays when the application name
// changes.
bool HasOwnDisplayName() {
  const QString name = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(name + QStringLiteral(" (probe)"));
  const bool own = QGuiApplication::applicationDisplayName() != QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(name);
  return own;
}

// The title that the desktop shows for `window`: Qt's X11 and Wayland
// windows append " \u2014 " and the display name to the caption when the
// program set a display name and the caption does not already end with it.
QString ShownTitle(const QWidget& window) {
  const QString caption = window.windowTitle();
  if (!HasOwnDisplayName()) return caption;
  const QString display = QGuiApplication::applicationDisplayName();
  if (caption.endsWith(display)) return caption;
  return caption.isEmpty() ? display : caption + QString::fromUtf8(" \u2014 ") + display;
}

TEST(Application, CarriesTheProgramsTitleAndEachWindowShowsExactlyItsCaption) {
  EXPECT_EQ(QCoreApplication::applicationName(), "Online Wareloom");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "wareloom");
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());

  AppForms forms = CreateForms();
  const std::pair<QWidget*, const char*> windows[] = {
      {forms.CatMainForm.get(), "Wareloom"},
      {forms.SetupForm.get(), "Wareloom Setup"},
      {forms.ColorPickerForm.get(), "Color Picker"},
      {forms.catdatForm.get(), "Product Database"},
      {forms.HelpForm.get(), "Help on Database Creation"},
      {forms.AboutBox.get(), "About Wareloom"},
  };
  for (const auto& [window, caption] : windows) {
    EXPECT_EQ(ShownTitle(*window).toStdString(), caption);
  }

  // The check sees the mistake it guards against: in a copy of this process
  // that sets the display name, the main window's title is no longer its
  // caption.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Online Wareloom"));
    _exit(ShownTitle(*forms.CatMainForm) == QString::fromUtf8("Wareloom \u2014 Online Wareloom")
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs `argv` with `environment` added and answers its standard output and
// exit status.
std::pair<std::string, int> RunProgram(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& environment) {
  int out[2];
  if (pipe(out) != 0) return {"", -1};
  const pid_t pid = fork();
  if (pid < 0) return {"", -1};
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The real title text: the six windows shown on an X server (Xvfb), their
// titles read back from the server as the desktop reads them.
TEST(Application, TheXServerHoldsExactlyEachWindowsCaptionAsItsTitle) {
  const std::string xvfb = "/usr/bin/Xvfb";
  if (access(xvfb.c_str(), X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  // The server picks a free display and writes its number to the pipe.
  int shown[2];
  ASSERT_EQ(pipe(shown), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(shown[0]);
    const std::string fd = std::to_string(shown[1]);
    execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
          "1024x768x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(shown[1]);
  std::string display;
  char c;
  while (read(shown[0], &c, 1) == 1 && c != '\n') display.push_back(c);
  close(shown[0]);
  if (display.empty()) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    FAIL() << "Xvfb did not start";
  }
  // No session bus: there is no desktop session here, and a failed attempt to
  // reach one leaks a buffer in libdbus that the leak checker would report.

  // libxkbcommon-x11 copies names out of the server's keymap reply with a
  // bounded strndup; strict string checks would read past the bound into the
  // end of the reply and report the library, not us.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":strict_string_checks=0";
  const auto [titles, status] =
      RunProgram({WINDOW_TITLE_HELPER}, {"DISPLAY=:" + display, "QT_QPA_PLATFORM=xcb",
                                         "DBUS_SESSION_BUS_ADDRESS=disabled:", asanOptions});
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  ASSERT_EQ(status, 0) << titles;
  EXPECT_EQ(titles,
            "Wareloom\nWareloom Setup\nColor Picker\nProduct Database\n"
            "Help on Database Creation\nAbout Wareloom\n");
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

}  // namespace
}  // namespace wareloom
