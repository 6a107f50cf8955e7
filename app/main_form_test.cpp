#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "app/about_box.h"
#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/wareloom_application.h"
#include "dataset/database_error.h"
#include "engine/services/engine_error.h"
#include "products/catdat_form.h"
#include "settings/setup_form.h"

namespace wareloom {
namespace {

// Records which handler a command reaches, instead of doing its work; a
// handler can be told to fail.
class RecordingMainForm : public TCatMainForm {
 public:
  std::vector<std::string> calls;
  std::function<void()> failure;

  void Exit1Click() override { Record("Exit1Click"); }
  void Catalog1Click() override { Record("Catalog1Click"); }
  void Setup1Click() override { Record("Setup1Click"); }
  void BuildLocal1Click() override { Record("BuildLocal1Click"); }
  void Preview1Click() override { Record("Preview1Click"); }
  void UploadCatalog1Click() override { Record("UploadCatalog1Click"); }
  void Contents1Click() override { Record("Contents1Click"); }
  void About1Click() override { Record("About1Click"); }

 private:
  void Record(const char* name) {
    calls.emplace_back(name);
    if (failure) std::exchange(failure, nullptr)();
  }
};

// Collects what the error boundary would show, for the life of a test.
class ShownMessages {
 public:
  ShownMessages() {
    previous_ = SetErrorMessageShower([this](const QString& m) { messages.push_back(m); });
  }
  ~ShownMessages() { SetErrorMessageShower(previous_); }
  std::vector<QString> messages;

 private:
  ErrorMessageShower previous_;
};

struct MenuEntry {
  const char* menu;     // caption on the menu bar
  const char* command;  // caption in the menu; nullptr for a command on the bar itself
  const char* handler;  // nullptr for a separator
};

const MenuEntry kMenu[] = {
    {"&File", "E&xit", "Exit1Click"},         {"&Product", "&Catalog", "Catalog1Click"},
    {"&Setup", nullptr, "Setup1Click"},       {"&Build", "&Build Local", "BuildLocal1Click"},
    {"&Build", "&Preview", "Preview1Click"},  {"&Build", "&Upload Catalog", "UploadCatalog1Click"},
    {"&Help", "&Contents", "Contents1Click"}, {"&Help", "", nullptr},
    {"&Help", "&About", "About1Click"},
};

TEST(MainMenu, HasEveryCommandInOrderAndEachCallsItsHandler) {
  RecordingMainForm form;
  std::vector<QAction*> actions;
  std::vector<std::string> barCaptions;
  for (QAction* top : form.menuBar()->actions()) {
    barCaptions.push_back(top->text().toStdString());
    if (QMenu* menu = top->menu()) {
      for (QAction* a : menu->actions()) {
        actions.push_back(a);
      }
    } else {
      actions.push_back(top);
    }
  }
  EXPECT_EQ(barCaptions,
            (std::vector<std::string>{"&File", "&Product", "&Setup", "&Build", "&Help"}));
  ASSERT_EQ(actions.size(), std::size(kMenu));
  for (size_t i = 0; i < actions.size(); ++i) {
    const MenuEntry& want = kMenu[i];
    QAction* a = actions[i];
    SCOPED_TRACE(want.handler ? want.handler : "separator");
    if (want.command == nullptr) {
      EXPECT_EQ(a->menu(), nullptr);
      EXPECT_EQ(a->text(), QString::fromLatin1(want.menu));
    } else {
      ASSERT_NE(a->parent(), nullptr);
      auto* menu = qobject_cast<QMenu*>(a->parent());
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->title(), QString::fromLatin1(want.menu));
      if (want.handler == nullptr) {
        EXPECT_TRUE(a->isSeparator());
        continue;
      }
      EXPECT_EQ(a->text(), QString::fromLatin1(want.command));
    }
    form.calls.clear();
    a->trigger();
    EXPECT_EQ(form.calls, std::vector<std::string>{want.handler});
  }
}

TEST(MainMenu, CommandsShowTheirWindowsAndOpenTheirDocuments) {
  QTemporaryDir folder;  // no catalog.htm in it
  ASSERT_TRUE(folder.isValid());
  QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  ShownMessages shown;
  std::vector<QString> opened;
  FormOptions options;
  options.documentOpener = [&](const QString& name) { opened.push_back(name); };
  options.memorySource = [] { return MemoryStatus{64ull << 20, 37}; };
  AppForms forms = CreateForms(options);
  TCatMainForm& main = *forms.CatMainForm;
  main.show();

  main.Preview1->trigger();
  main.Contents1->trigger();
  EXPECT_EQ(opened, (std::vector<QString>{"catalog.htm", "help.htm"}));
  EXPECT_TRUE(shown.messages.empty()) << "a missing page is the shell's business";

  main.Catalog1->trigger();
  EXPECT_TRUE(forms.catdatForm->isVisible());
  // No product table here: its window opens empty after the dataset's error.
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_TRUE(shown.messages[0].startsWith("Cannot find file")) << shown.messages[0].toStdString();
  shown.messages.clear();
  main.About1->trigger();
  EXPECT_TRUE(forms.AboutBox->isVisible());
  EXPECT_FALSE(forms.AboutBox->isModal());
  main.Catalog1->trigger();  // already shown: only brought forward
  EXPECT_TRUE(forms.catdatForm->isVisible());

  // Setup is modal: the command returns only when the dialog closes.
  bool wasModal = false;
  QTimer::singleShot(0, [&] {
    wasModal = QApplication::activeModalWidget() == forms.SetupForm.get();
    forms.SetupForm->reject();
  });
  main.Setup1->trigger();
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(forms.SetupForm->isVisible());

  // Exit with the product window open: the main window closes and the
  // program is told to end, with no question asked.
  WareloomApplication* app = WareloomApplication::Instance();
  ASSERT_NE(app, nullptr);
  int quits = app->QuitRequests();
  main.Exit1->trigger();
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(app->QuitRequests(), quits + 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(shown.messages.empty());
  QDir::setCurrent(previous);
}

TEST(MainMenu, ClosingTheMainWindowEndsTheProgram) {
  AppForms forms = CreateForms();
  forms.CatMainForm->show();
  int quits = WareloomApplication::Instance()->QuitRequests();
  EXPECT_TRUE(forms.CatMainForm->close());
  EXPECT_EQ(WareloomApplication::Instance()->QuitRequests(), quits + 1);
}

TEST(MainMenu, StepBoxesOnlyToggle) {
  ShownMessages shown;
  std::vector<QString> opened;
  FormOptions options;
  options.documentOpener = [&](const QString& name) { opened.push_back(name); };
  AppForms forms = CreateForms(options);
  TCatMainForm& main = *forms.CatMainForm;
  main.show();
  for (QCheckBox* box : {main.CheckBox1, main.CheckBox2, main.CheckBox3, main.CheckBox4}) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(12, box->height() / 2));
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(12, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(shown.messages.empty());
  EXPECT_FALSE(forms.catdatForm->isVisible());
  EXPECT_FALSE(forms.AboutBox->isVisible());
  main.hide();
}

// Every command of the main window runs inside the error boundary: for each
// of the eight, and each kind of error, the error ends the command, its
// message is shown once, and the next command runs as usual.
TEST(ErrorBoundary, AnErrorInAnyCommandEndsItShowsItsMessageAndTheProgramGoesOn) {
  struct Failure {
    const char* what;
    std::function<void()> raise;
    QString message;
  };
  const Failure failures[] = {
      {"engine",
       [] { throw vestrel::EInOutError(5, "Vestrel Error 5, SubCode 1  /x/catalog.htm"); },
       "Vestrel Error 5, SubCode 1  /x/catalog.htm"},
      {"dataset", [] { dataset::DatabaseErrorFmt("Cannot find file %s", "/x/CATALOG.DBF"); },
       "Cannot find file /x/CATALOG.DBF"},
      {"other", [] { throw std::runtime_error("disk full"); }, "disk full"},
  };
  RecordingMainForm form;
  const struct {
    QAction* action;
    const char* handler;
  } commands[] = {
      {form.Exit1, "Exit1Click"},         {form.Catalog1, "Catalog1Click"},
      {form.Setup1, "Setup1Click"},       {form.BuildLocal1, "BuildLocal1Click"},
      {form.Preview1, "Preview1Click"},   {form.UploadCatalog1, "UploadCatalog1Click"},
      {form.Contents1, "Contents1Click"}, {form.About1, "About1Click"},
  };
  ASSERT_EQ(std::size(commands), std::size(kMenu) - 1) << "every command but the separator";
  for (const auto& command : commands) {
    // The next command is another one, so that a boundary left in a broken
    // state by the failing command shows.
    QAction* next = command.action == form.About1 ? form.Exit1 : form.About1;
    const char* nextHandler = command.action == form.About1 ? "Exit1Click" : "About1Click";
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(command.handler) + ", " + f.what);
      ShownMessages shown;
      form.calls.clear();
      form.failure = f.raise;
      command.action->trigger();
      EXPECT_EQ(shown.messages, std::vector<QString>{f.message});
      next->trigger();
      EXPECT_EQ(form.calls, (std::vector<std::string>{command.handler, nextHandler}));
      EXPECT_EQ(shown.messages.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace wareloom
