#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/about_box.h"
#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/wareloom_application.h"
#include "catalog/dbf_fixture_test.h"
#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_error.h"
#include "engine/services/engine_start.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "products/catdat_form.h"
#include "products/db_grid.h"
#include "products/engine_error_words.h"
#include "settings/settings_store.h"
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

// Chooses a command as the menu does; Setup runs once the menu bar is done
// with the choice, so the events posted meanwhile run too.
void Choose(QAction* command) {
  command->trigger();
  QCoreApplication::processEvents();
}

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
    Choose(a);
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
  EXPECT_TRUE(shown.messages[0].startsWith(QString(kNoProductTableText) + "\n\nCannot find file"))
      << shown.messages[0].toStdString();
  shown.messages.clear();
  main.About1->trigger();
  EXPECT_TRUE(forms.AboutBox->isVisible());
  EXPECT_FALSE(forms.AboutBox->isModal());
  main.Catalog1->trigger();  // already shown: only brought forward
  EXPECT_TRUE(forms.catdatForm->isVisible());

  // Setup is modal: the command returns only when the dialog closes.
  bool wasModal = false;
  main.Setup1->trigger();
  QTimer::singleShot(0, [&] {
    wasModal = QApplication::activeModalWidget() == forms.SetupForm.get();
    forms.SetupForm->reject();
  });
  QCoreApplication::processEvents();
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

// Runs `onShow` each time `window` is shown.
class ShowWatcher : public QObject {
 public:
  ShowWatcher(QWidget* window, std::function<void()> onShow) : onShow_(std::move(onShow)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) onShow_();
    return false;
  }

 private:
  std::function<void()> onShow_;
};

// Setup chosen from the keyboard, with the menu bar in keyboard mode (Alt,
// S, Enter) or with Alt+S: the dialog opens once and closes on Enter, and
// the main window has the keys back, not its menu bar, so the next Enter
// chooses nothing again.
TEST(MainMenu, SetupChosenFromTheKeyboardClosesOnEnterAndGivesTheKeysBack) {
  const struct {
    const char* what;
    std::function<void(QWindow*)> keys;
  } ways[] = {
      {"Alt, S, Enter",
       [](QWindow* w) {
         QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
         QTest::keyRelease(w, Qt::Key_Alt, Qt::NoModifier);
         QTest::keyClick(w, Qt::Key_S);
         QTest::keyClick(w, Qt::Key_Return);
       }},
      {"Alt+S",
       [](QWindow* w) {
         QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
         QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
         QTest::keyRelease(w, Qt::Key_Alt, Qt::NoModifier);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    AppForms forms = CreateForms();
    TCatMainForm& main = *forms.CatMainForm;
    TSetupForm& setup = *forms.SetupForm;
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    int shows = 0;
    ShowWatcher watcher(&setup, [&] {
      ++shows;
      QTimer::singleShot(0, &setup, [&] {
        if (setup.isVisible()) QTest::keyClick(setup.windowHandle(), Qt::Key_Return);
      });
    });
    way.keys(main.windowHandle());
    QCoreApplication::processEvents();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(setup.isVisible());
    EXPECT_EQ(setup.result(), QDialog::Accepted) << "Enter is Save Setup";
    EXPECT_NE(main.focusWidget(), main.menuBar()) << "the menu bar let go of the keys";
    QTRY_COMPARE(main.menuBar()->activeAction(), nullptr);

    QTest::keyClick(main.windowHandle(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(shows, 1) << "shown again";
    if (setup.isVisible()) setup.reject();
  }
  QFile::remove(SettingsStore().FileName());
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
      Choose(command.action);
      EXPECT_EQ(shown.messages, std::vector<QString>{f.message});
      Choose(next);
      EXPECT_EQ(form.calls, (std::vector<std::string>{command.handler, nextHandler}));
      EXPECT_EQ(shown.messages.size(), 1u);
    }
  }
}

// The program's windows over a product table of Hammer and Nails in a
// temporary program folder, with "Wrench" typed over Hammer in the product
// window's grid and still in its cell editor, as a user leaves it.
class PendingProductEditTest : public ::testing::Test {
 protected:
  PendingProductEditTest() {
    vestrel::EngineStartOptions options;
    options.programFolder = folder.path().toStdString();
    options.aliasFilePath = "/nonexistent/vestrel.cfg";
    options.shortDateFormat = "M/d/yy";
    options.dateSeparator = "/";
    vestrel::EngineStart(options);
    EXPECT_TRUE(testing::WriteCharacterTable(TablePath().toStdString(), {{"ITEM", 12}},
                                             {{false, {"Hammer"}}, {false, {"Nails"}}}));
    forms.emplace(CreateForms());
    forms->CatMainForm->show();
    forms->CatMainForm->Catalog1->trigger();
    forms->catdatForm->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(forms->catdatForm.get()));
    View()->setFocus();
    for (QChar c : QStringLiteral("Wrench")) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Focus(), &press);
    }
    EXPECT_NE(Focus(), View()) << "the cell editor is open";
    before = TableBytes();
  }
  ~PendingProductEditTest() override {
    platform::ClearFaults();
    forms.reset();
    vestrel::EngineStop();
  }

  QString TablePath() const { return folder.filePath("catalog.dbf"); }
  QByteArray TableBytes() const {
    QFile file(TablePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTableView* View() const { return forms->catdatForm->DBGrid1->View(); }
  QWidget* Focus() const {
    for (QLineEdit* editor : View()->viewport()->findChildren<QLineEdit*>()) {
      if (editor->isVisible()) return editor;
    }
    return View();
  }
  // The rows the product window's grid shows, first column.
  QStringList GridRows() const {
    QAbstractItemModel* model = forms->catdatForm->DBGrid1->Model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
      rows << model->data(model->index(row, 0), Qt::DisplayRole).toString();
    }
    return rows;
  }
  int Quits() const { return WareloomApplication::Instance()->QuitRequests(); }

  QTemporaryDir folder;
  ShownMessages shown;
  std::optional<AppForms> forms;
  QByteArray before;
};

// File > Exit and the close box write the typed product before the program
// ends; when it cannot be written the user is told and the program stays,
// with the typing kept for another try.
TEST_F(PendingProductEditTest, ExitPostsTheEditAndStaysWhenThePostFails) {
  const struct {
    const char* way;
    std::function<void(TCatMainForm&)> close;
  } ways[] = {
      {"File > Exit", [](TCatMainForm& main) { main.Exit1->trigger(); }},
      {"the close box", [](TCatMainForm& main) { main.close(); }},
  };
  TCatMainForm& main = *forms->CatMainForm;
  vestrel::TVestrelDataSet& table = *forms->catdatForm->Table1;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    shown.messages.clear();
    const int quits = Quits();
    {
      vestrel::testing::SteppingClock clock;  // the retry window closes at once
      platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
      way.close(main);
      platform::ClearFaults();
    }
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_TRUE(shown.messages[0].startsWith(
        "The product you were editing could not be saved, so Wareloom stays open."))
        << shown.messages[0].toStdString();
    EXPECT_TRUE(shown.messages[0].contains("Vestrel Error 112")) << "the engine's line as detail";
    EXPECT_EQ(Quits(), quits) << "the program does not end";
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(table.State(), dataset::TDataSetState::dsEdit);
    EXPECT_EQ(table.Fields()[0].AsString(), "Wrench");
    EXPECT_EQ(TableBytes(), before);
  }

  shown.messages.clear();
  const int quits = Quits();
  main.Exit1->trigger();
  EXPECT_TRUE(shown.messages.empty()) << shown.messages.front().toStdString();
  EXPECT_EQ(Quits(), quits + 1);
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(TableBytes().contains(" Wrench       Nails")) << "written over Hammer";
}

// Create New Database writes the typed product before its question; after
// Cancel the product window shows the table as it was, after OK the new one.
TEST_F(PendingProductEditTest, CreateNewDatabasePostsTheEditAndTheProductWindowFollowsTheFile) {
  TSetupForm& setup = *forms->SetupForm;
  QStringList questions;
  bool answer = false;
  setup.Prompts.askOkCancel = [&](QWidget*, const QString& text, const QString&) {
    questions << text;
    EXPECT_TRUE(TableBytes().contains(" Wrench")) << "posted before the question";
    return answer;
  };
  setup.Prompts.showMessage = [](QWidget*, const QString&) {};
  setup.Prompts.showError = [&](QWidget*, const QString& text) { shown.messages.push_back(text); };
  setup.dbfField1->setText("NAME");
  setup.fieldw1->setText("20");

  setup.Button8->click();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(shown.messages.empty()) << shown.messages.front().toStdString();
  EXPECT_TRUE(forms->catdatForm->Table1->Active());
  EXPECT_EQ(GridRows(), QStringList({"Wrench", "Nails"}));

  answer = true;
  setup.Button8->click();
  EXPECT_TRUE(shown.messages.empty()) << shown.messages.front().toStdString();
  ASSERT_TRUE(forms->catdatForm->Table1->Active());
  EXPECT_EQ(forms->catdatForm->Table1->RecordCount(), 0);
  EXPECT_EQ(forms->catdatForm->DBGrid1->Model()->headerData(0, Qt::Horizontal).toString(), "NAME");
}

}  // namespace
}  // namespace wareloom
