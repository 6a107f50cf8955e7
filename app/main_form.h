// TCatMainForm: the main window. Its menu turns the four steps of the work
// into commands; its wallpaper shows the banner and the four step boxes.
// Closing it ends the program. The other windows are borrowed, never owned.
#pragma once

#include <QMainWindow>
#include <functional>
#include <optional>
#include <string>

#include "app/document_opener.h"
#include "publish/host_key_check.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;

namespace wareloom {

class FtpClient;
class SftpClient;
class TAboutBox;
class TSetupForm;
class TWallpaper;
class TcatdatForm;

class TCatMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TCatMainForm(QWidget* parent = nullptr);

  // The windows the commands show; created after this one.
  void SetWindows(TSetupForm* setupForm, TcatdatForm* catdatForm, TAboutBox* aboutBox);
  // Replaces the shell (tests); empty puts the shell back.
  void SetDocumentOpener(DocumentOpener opener);
  // The program's own messages ("catalog.htm created"): an information box
  // with an OK button that returns when the user closes it. Tests replace it;
  // empty puts the message box back.
  using MessageShower = std::function<void(const QString& message)>;
  void SetMessageShower(MessageShower shower);
  void ShowMessage(const QString& message);

  // Menu handlers. Each menu command calls its handler through the
  // application's error boundary.
  // Exit: closes the window as its close box does (closeEvent).
  virtual void Exit1Click();
  virtual void Catalog1Click();
  virtual void Setup1Click();
  virtual void BuildLocal1Click();
  virtual void Preview1Click();
  virtual void UploadCatalog1Click();
  virtual void Contents1Click();
  virtual void About1Click();

  QWidget* Panel1;
  TWallpaper* Wallpaper1;
  QLabel* Image1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox4;
  QStatusBar* StatusBar1;
  // The upload's FTP and SFTP clients; live as long as the window, reused by
  // every upload.
  FtpClient* FtpClient1;
  SftpClient* SftpClient1;
  // Upload Catalog's questions, each a window by default; tests replace
  // them.
  struct UploadQuestions {
    std::function<bool(const HostKeyFacts& facts)> trustHostKey;
    std::function<std::optional<std::string>(const std::string& keyFile)> askPassphrase;
  } Questions;

  QMenu* File1;
  QAction* Exit1;
  QMenu* Product1;
  QAction* Catalog1;
  QAction* Setup1;
  QMenu* Build1;
  QAction* BuildLocal1;
  QAction* Preview1;
  QAction* UploadCatalog1;
  QMenu* Help1;
  QAction* Contents1;
  QAction* N1;
  QAction* About1;

 protected:
  // Ends the program, once an edit pending in the product window is
  // posted; when that post fails the error is shown and the window stays.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenu();
  void CreateClientArea();
  QAction* AddCommand(QMenu* menu, const char* objectName, const QString& caption,
                      void (TCatMainForm::*handler)());

  // True when the pending edit has been posted; shows why not otherwise.
  bool PostProductEdit();

  TSetupForm* setupForm_ = nullptr;
  TcatdatForm* catdatForm_ = nullptr;
  TAboutBox* aboutBox_ = nullptr;
  DocumentOpener opener_;
  MessageShower messageShower_;
};

// Shows a non-modal window, or brings it forward when it is already shown.
void ShowNonModal(QWidget* window);

}  // namespace wareloom
