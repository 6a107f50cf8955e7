// TSetupForm: the Setup dialog, in which the user edits the company, page,
// table, site and database settings and creates the product table. Created
// once at program start and shown modally by the main window's Setup command;
// the same object is shown at every opening, so the page last shown and the
// fields that are not stored (field widths, DBF field names) keep what they
// held. The colour picker and the help window are borrowed, never owned.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "engine/access/create_vestrel_dataset.h"
#include "settings/setup_values.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

class TColorPickerForm;
class THelpForm;

// The message boxes of the dialog. Each defaults to a message box over the
// dialog; tests replace them.
struct SetupPrompts {
  // A plain message with an OK button ("catalog.dbf has been created").
  std::function<void(QWidget* parent, const QString& text)> showMessage;
  // An error that ended a handler, shown as the application shows errors.
  std::function<void(QWidget* parent, const QString& text)> showError;
  // A question with the buttons OK and Cancel; true for OK (the creation
  // component's "Table exists.  Do you want to overwrite?").
  std::function<bool(QWidget* parent, const QString& text, const QString& caption)> askOkCancel;
  // The file chooser for the trusted certificate: the chosen file, or empty
  // text when the user cancels.
  std::function<QString(QWidget* parent, const QString& current)> chooseCertificate;
};

class TSetupForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSetupForm(QWidget* parent = nullptr);
  ~TSetupForm() override;

  // The windows the dialog opens; both are created after it.
  void SetWindows(TColorPickerForm* colorPicker, THelpForm* helpForm);
  // The product window's dataset, which holds the table file open while it
  // is active; not owned, nullptr for none. Create New Database posts its
  // pending edit and closes it before anything else, and opens it again
  // afterwards: on the new table, or on the table as it was after Cancel or
  // a refusal.
  void SetProductDataSet(vestrel::TVestrelDataSet* table);

  SetupPrompts Prompts;

  // Handlers. Each may throw; when the dialog's own controls call them, an
  // error is shown through Prompts.showError and the dialog goes on.
  // Loads the twenty-five stored fields, in order, from the user's store.
  void FormShow();
  // "Save Setup": the dialog closes also when saving fails.
  void BitBtn1Click();
  // "Cancel": closes without saving.
  void BitBtn2Click();
  // The colour buttons: show the picker, then paste the clipboard's text over
  // the colour field (left as it was when the clipboard holds no text).
  void Button1Click();
  void Button2Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  // "Create New Database": posts the product window's pending edit (a post
  // that fails raises its error and nothing is created) and closes its
  // dataset, creates catalog.dbf in the program folder from the rows with a
  // DBF field name in the chosen code page (an old table kept as
  // catalog.bak first), opens it once and says so, then
  // opens the product window's dataset again if it was open. The creation
  // component's refusals are raised; a field list it refuses ("Field list is
  // invalid: row 3 ...", naming the row) is refused before the overwrite
  // question. Cancel to that question ends the command with the table
  // unchanged and nothing shown.
  void Button8Click();
  // "&Help": the help window, non-modal.
  void BitBtn3Click();
  // The trusted certificate's chooser: a chosen file replaces the line's text.
  void CertificateButtonClick();

  // The values of the stored fields (the paragraph with CR LF line breaks),
  // and putting them into the fields.
  SetupValues StoredValues() const;
  void ShowStoredValues(const SetupValues& values);
  // The rows of the Database Setup page.
  std::array<QLineEdit*, 5> Headings() const { return {Field1, Field2, Field3, Field4, Field5}; }
  std::array<QLineEdit*, 5> Widths() const { return {fieldw1, fieldw2, fieldw3, fieldw4, fieldw5}; }
  std::array<QLineEdit*, 5> DbfNames() const {
    return {dbfField1, dbfField2, dbfField3, dbfField4, dbfField5};
  }

  QTabWidget* PageControl1;
  QWidget* TabSheet1;  // "Company Info"
  QWidget* TabSheet2;  // "Web Page Setup"
  QWidget* TabSheet3;  // "Table Setup"
  QWidget* TabSheet4;  // "Site Setup"
  QWidget* TabSheet5;  // "Database Setup"

  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QLineEdit* Edit7;

  QLineEdit* Edit8;
  QPushButton* Button1;
  QLineEdit* Edit9;
  QPushButton* Button2;
  QLineEdit* Edit10;
  QLineEdit* Edit11;
  QPlainTextEdit* Memo1;

  QGroupBox* GroupBox1;  // "Table Heading Colors"
  QPushButton* Button4;
  QLineEdit* Edit13;
  QPushButton* Button5;
  QLineEdit* Edit14;
  QGroupBox* GroupBox2;  // "Table Cell Colors"
  QPushButton* Button6;
  QLineEdit* Edit15;
  QPushButton* Button7;
  QLineEdit* Edit16;

  QLineEdit* Edit17;
  QLineEdit* Edit18;
  QLabel* RemoteDirectoryLabel;
  QLineEdit* Edit19;
  QLineEdit* Edit20;
  QLabel* RemoteDirectoryNote;
  QCheckBox* PassiveModeCheck;
  QCheckBox* UseTlsCheck;
  QLineEdit* CertificateEdit;
  QPushButton* CertificateButton;

  QLineEdit* Field1;
  QLineEdit* Field2;
  QLineEdit* Field3;
  QLineEdit* Field4;
  QLineEdit* Field5;
  QLineEdit* fieldw1;
  QLineEdit* fieldw2;
  QLineEdit* fieldw3;
  QLineEdit* fieldw4;
  QLineEdit* fieldw5;
  QLineEdit* dbfField1;
  QLineEdit* dbfField2;
  QLineEdit* dbfField3;
  QLineEdit* dbfField4;
  QLineEdit* dbfField5;
  QLineEdit* dnameEdit;
  // The code page Create New Database makes the table in
  // (kTableCodePages); stored with the other settings.
  QComboBox* CodePageBox;
  QPushButton* BitBtn3;
  QPushButton* Button8;

  QPushButton* BitBtn1;  // "Save Setup", the default button
  QPushButton* BitBtn2;  // "Cancel", the cancel button

  // The creation component, bound to Table1, the dialog's own dataset on
  // catalog.dbf in "Default Directory" (not the product window's).
  vestrel::TCreateVestrelDataSet CreateVestrelDataSet1;
  vestrel::TVestrelDataSet* Table1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateCompanyPage();
  void CreateWebPage();
  void CreateTablePage();
  void CreateSitePage();
  void CreateDatabasePage();
  void CreateButtons();
  void Connect(QPushButton* button, void (TSetupForm::*handler)());
  // Runs a handler for the dialog's own controls: an error it raises is shown.
  void Run(void (TSetupForm::*handler)());
  // Puts the focus in the first field of the page shown (the tab bar on a
  // page without one), wherever it was when the dialog last closed.
  void FocusFirstField();
  void PickColor(QLineEdit* field);
  // Creates the table and opens it once in the dialog's own dataset; Cancel
  // to the overwrite question leaves it at that.
  void CreateProductTable();
  void SetParagraph(const QString& shown);
  void LimitParagraph();

  TColorPickerForm* colorPicker_ = nullptr;
  THelpForm* helpForm_ = nullptr;
  vestrel::TVestrelDataSet* productDataSet_ = nullptr;
  // The paragraph as last accepted, to find what an edit inserted.
  QString paragraph_;
  bool limitingParagraph_ = false;
  std::unique_ptr<vestrel::TVestrelDataSet> table1_;
};

}  // namespace wareloom
