#include "app/main_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>

#include "app/about_box.h"
#include "app/app_resources.h"
#include "app/command_boundary.h"
#include "app/upload_windows.h"
#include "app/wallpaper.h"
#include "app/wareloom_application.h"
#include "catalog/build_local.h"
#include "engine/access/vestrel_dataset.h"
#include "products/catdat_form.h"
#include "products/engine_error_words.h"
#include "publish/ftp_client.h"
#include "publish/sftp_client.h"
#include "publish/upload_catalog.h"
#include "settings/password_vault.h"
#include "settings/settings_store.h"
#include "settings/setup_form.h"
#include "settings/window_placement.h"

namespace wareloom {
namespace {

constexpr int kClientWidth = 559;
constexpr int kClientHeight = 295;  // below the menu bar, status bar included

QCheckBox* StepBox(QWidget* parent, const char* objectName, const QString& text, int top) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setChecked(true);
  // White, so the text stands clear of the wallpaper.
  box->setStyleSheet(QStringLiteral("QCheckBox { background-color: white; padding: 3px 10px; }"));
  box->adjustSize();
  box->move(40, top);
  return box;
}

}  // namespace

void ShowNonModal(QWidget* window) {
  if (window == nullptr) return;
  window->show();
  window->raise();
  window->activateWindow();
}

TCatMainForm::TCatMainForm(QWidget* parent) : QMainWindow(parent), opener_(OpenDocumentWithShell) {
  setObjectName(QStringLiteral("CatMainForm"));
  setWindowTitle(QStringLiteral("Wareloom"));
  FtpClient1 = new FtpClient(this);
  FtpClient1->setObjectName(QStringLiteral("FtpClient1"));
  SftpClient1 = new SftpClient(this);
  SftpClient1->setObjectName(QStringLiteral("SftpClient1"));
  Questions.trustHostKey = [this](const HostKeyFacts& facts) {
    return AskTrustHostKey(this, facts);
  };
  Questions.askPassphrase = [this](const std::string& keyFile) {
    return AskKeyPassphrase(this, keyFile);
  };
  CreateMenu();
  CreateClientArea();
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  CentreOnScreen(this);
}

void TCatMainForm::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  File1 = bar->addMenu(QStringLiteral("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  Exit1 = AddCommand(File1, "Exit1", QStringLiteral("E&xit"), &TCatMainForm::Exit1Click);

  Product1 = bar->addMenu(QStringLiteral("&Product"));
  Product1->setObjectName(QStringLiteral("Product1"));
  Catalog1 =
      AddCommand(Product1, "Catalog1", QStringLiteral("&Catalog"), &TCatMainForm::Catalog1Click);

  // A command on the menu bar itself, with no submenu. Its modal dialog
  // opens once the menu bar has finished with the key or click that chose
  // it: run from inside the bar's own key handling (Alt, S, Enter), the
  // dialog's event loop would start while the bar still held the keyboard
  // focus and the highlighted command, and the bar would keep them after
  // the dialog closed, so that the next key reached the bar and not the
  // window.
  Setup1 = new QAction(QStringLiteral("&Setup"), this);
  Setup1->setObjectName(QStringLiteral("Setup1"));
  connect(
      Setup1, &QAction::triggered, this, [this] { RunCommand([this] { Setup1Click(); }); },
      Qt::QueuedConnection);
  bar->addAction(Setup1);

  Build1 = bar->addMenu(QStringLiteral("&Build"));
  Build1->setObjectName(QStringLiteral("Build1"));
  BuildLocal1 = AddCommand(Build1, "BuildLocal1", QStringLiteral("&Build Local"),
                           &TCatMainForm::BuildLocal1Click);
  Preview1 =
      AddCommand(Build1, "Preview1", QStringLiteral("&Preview"), &TCatMainForm::Preview1Click);
  UploadCatalog1 = AddCommand(Build1, "UploadCatalog1", QStringLiteral("&Upload Catalog"),
                              &TCatMainForm::UploadCatalog1Click);

  Help1 = bar->addMenu(QStringLiteral("&Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Contents1 =
      AddCommand(Help1, "Contents1", QStringLiteral("&Contents"), &TCatMainForm::Contents1Click);
  N1 = Help1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  About1 = AddCommand(Help1, "About1", QStringLiteral("&About"), &TCatMainForm::About1Click);
}

QAction* TCatMainForm::AddCommand(QMenu* menu, const char* objectName, const QString& caption,
                                  void (TCatMainForm::*handler)()) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(objectName));
  connect(action, &QAction::triggered, this,
          [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
  return action;
}

void TCatMainForm::CreateClientArea() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(0, 0, 0, 0);
  Wallpaper1 = new TWallpaper(Panel1);
  Wallpaper1->setObjectName(QStringLiteral("Wallpaper1"));
  Wallpaper1->SetWallpaper(WallpaperTile());
  layout->addWidget(Wallpaper1);
  setCentralWidget(Panel1);

  Image1 = new QLabel(Wallpaper1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(BannerPicture());
  Image1->setGeometry((kClientWidth - 497) / 2, 12, 497, 49);

  CheckBox1 =
      StepBox(Wallpaper1, "CheckBox1", QStringLiteral("Build a product database locally"), 86);
  CheckBox2 = StepBox(Wallpaper1, "CheckBox2", QStringLiteral("Design your Online Catalog"), 126);
  CheckBox3 = StepBox(Wallpaper1, "CheckBox3", QStringLiteral("Preview your Catalog"), 166);
  CheckBox4 = StepBox(Wallpaper1, "CheckBox4", QStringLiteral("Publish it on your Web site"), 206);
  int width = 0;
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
    width = qMax(width, box->width());
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
    box->resize(width, box->height());

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  setStatusBar(StatusBar1);
}

void TCatMainForm::SetWindows(TSetupForm* setupForm, TcatdatForm* catdatForm, TAboutBox* aboutBox) {
  setupForm_ = setupForm;
  catdatForm_ = catdatForm;
  aboutBox_ = aboutBox;
}

void TCatMainForm::SetDocumentOpener(DocumentOpener opener) {
  opener_ = opener ? std::move(opener) : DocumentOpener(OpenDocumentWithShell);
}

void TCatMainForm::SetMessageShower(MessageShower shower) { messageShower_ = std::move(shower); }

void TCatMainForm::ShowMessage(const QString& message) {
  if (messageShower_) {
    messageShower_(message);
  } else {
    QMessageBox::information(this, QCoreApplication::applicationName(), message, QMessageBox::Ok);
  }
}

void TCatMainForm::Exit1Click() { close(); }

void TCatMainForm::Catalog1Click() { ShowNonModal(catdatForm_); }

void TCatMainForm::Setup1Click() {
  if (setupForm_ != nullptr) setupForm_->exec();
}

void TCatMainForm::BuildLocal1Click() {
  // On the product window's own dataset, so that an edit pending there is
  // posted first and the window's grid follows the build.
  if (catdatForm_ == nullptr) throw std::logic_error("The product window is missing");
  SettingsStore store;
  try {
    BuildLocal(*catdatForm_->Table1, store,
               [this](const QString& message) { ShowMessage(message); });
  } catch (const std::exception& error) {
    // Raised again in words the user can act on (no table yet, one held
    // open elsewhere, more headings than fields), for the error boundary.
    throw std::runtime_error(BuildLocalInWords(error.what()));
  }
}

void TCatMainForm::Preview1Click() { opener_(QStringLiteral("catalog.htm")); }

void TCatMainForm::UploadCatalog1Click() {
  // The client keeps the event loop turning while it waits, so other
  // commands run meanwhile; a second upload finds it busy and fails at once.
  // A failure is raised after the quit and shown by the error boundary.
  // The progress window is not modal: the main window stays in use, and its
  // Cancel ends the transfer.
  SettingsStore store;
  PasswordVault vault;
  UploadProgressWindow progress(this, [this] {
    FtpClient1->Cancel();
    SftpClient1->Cancel();
  });
  UploadFeedback feedback;
  feedback.prompt = [this](const QString& message) { ShowMessage(message); };
  feedback.inform = [this](const QString& message) { ShowMessage(message); };
  feedback.progress = [&progress](int64_t sent, int64_t total) { progress.Show(sent, total); };
  feedback.trustHostKey = Questions.trustHostKey;
  feedback.askPassphrase = Questions.askPassphrase;
  UploadCatalog(UploadClients{*FtpClient1, *SftpClient1}, store, vault, feedback);
}

void TCatMainForm::Contents1Click() { opener_(QStringLiteral("help.htm")); }

void TCatMainForm::About1Click() { ShowNonModal(aboutBox_); }

bool TCatMainForm::PostProductEdit() {
  if (catdatForm_ == nullptr) return true;
  try {
    catdatForm_->PostPendingEdit();
  } catch (const std::exception& error) {
    ShowErrorMessage(QStringLiteral("The product you were editing could not be saved, so Wareloom "
                                    "stays open. Try again, or cancel the edit in the product "
                                    "window.\n\n") +
                     ExceptionMessage(error));
    return false;
  }
  return true;
}

void TCatMainForm::closeEvent(QCloseEvent* event) {
  // No question: what was typed into the product window is written first,
  // and the program ends unless that fails. (Qt sends no second close event
  // while this one runs, also when the engine turns the event loop during a
  // retry of the write.)
  if (!PostProductEdit()) {
    event->ignore();
    return;
  }
  event->accept();
  if (WareloomApplication* app = WareloomApplication::Instance()) {
    app->RequestQuit();
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace wareloom
