/*
 * Builds the Setup dialog in code, moves its settings between the controls and the user's store,
 * and creates the product table. The constructor makes the pages, then the button strip, then the
 * dialog's own dataset with the creation component bound to it. Button clicks pass through Connect
 * and Run, which turns a handler's exception into an error box, so handlers simply throw. Showing
 * the dialog loads the store into the fields, and Save Setup reads the fields back. The paragraph
 * box keeps state of its own, paragraph_ and limitingParagraph_, which must stay in step with its
 * text.
 */
#include "settings/setup_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "settings/ansi_text.h"
#include "settings/color_picker_form.h"
#include "settings/help_form.h"
#include "settings/paragraph_limit.h"
#include "settings/window_placement.h"

namespace wareloom {
namespace {

// The parent given here owns the edit, so nothing in this file deletes one. The name is read as
// Latin-1 and serves as the Qt object name.
QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

// The captions passed here hold no '&', so a buddy adds no shortcut key; it only ties the label to
// its control.
QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(text, parent);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

// A colour field: only its button fills it.
QLineEdit* NewColorEdit(QWidget* parent, const char* name) {
  // Disabling keeps out typing and focus, while setText() and paste() called from code still
  // change the text. FocusFirstField also passes over these fields because they are disabled.
  QLineEdit* edit = NewEdit(parent, name);
  edit->setEnabled(false);
  return edit;
}

// Takes the font by value, so the widget it was read from changes only when the result is set on
// it.
QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// A view without a copy: the QString must outlive it and stay unmodified. Sizes count UTF-16 code
// units, so a character outside the basic plane counts as two, the same units QTextCursor
// positions use.
std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

void DefaultMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void DefaultError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

// Cancel is the default button, so a stray Enter declines. Anything but a press of OK, Escape
// included, gives false.
bool DefaultAskOkCancel(QWidget* parent, const QString& text, const QString& caption) {
  return QMessageBox::warning(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Ok;
}

// The present path is where the chooser starts. Cancelling gives an empty string, which
// CertificateButtonClick takes as "leave the field alone".
QString DefaultChooseCertificate(QWidget* parent, const QString& current) {
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Trusted certificate"), current,
                                      QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
}

}  // namespace

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SetupForm"));
  setWindowTitle(QStringLiteral("Wareloom Setup"));
  // Filled before any control can call a handler, as the callers do not test for an empty
  // function. A replacement must be callable too: an empty std::function throws, and inside Run's
  // catch block that exception would escape.
  Prompts.showMessage = DefaultMessage;
  Prompts.showError = DefaultError;
  Prompts.askOkCancel = DefaultAskOkCancel;
  Prompts.chooseCertificate = DefaultChooseCertificate;
  // The dialog's fixed size holds its five tabs and the database grid in an
  // eight-point font.
  QFont eightPoint = font();
  eightPoint.setPointSize(8);
  setFont(eightPoint);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setTabPosition(QTabWidget::South);
  // Each call appends its page to PageControl1, so the order of the calls is the order of the
  // tabs, and the page added first is the one shown at the first opening.
  CreateCompanyPage();
  CreateWebPage();
  CreateTablePage();
  CreateSitePage();
  CreateDatabasePage();
  CreateButtons();

  // The page control fills the upper part from edge to edge; the strip
  // below holds the two buttons.
  auto* strip = new QHBoxLayout;
  strip->setContentsMargins(6, 0, 6, 0);
  strip->addStretch();
  strip->addWidget(BitBtn1);
  strip->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(6);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(strip);

  setFixedSize(499, 328);
  CentreOnScreen(this);

  // table1_ owns the dataset and Table1 is a plain alias for use by the handlers. It is only
  // configured here; CreateProductTable opens it, and closes it again before returning.
  table1_ = std::make_unique<vestrel::TVestrelDataSet>();
  Table1 = table1_.get();
  Table1->SetTableName("catalog.dbf");
  Table1->SetDatabaseName(vestrel::kDefaultDirectory);
  Table1->SetExclusive(false);
  Table1->SetLockProtocol(vestrel::TgsLokProtocol::Default);
  Table1->SetTranslateASCII(true);
  Table1->SetUseDeleted(false);
  Table1->SetUserID(0);
  CreateVestrelDataSet1.DBFType = vestrel::TgsDBFTypes::DBaseIII;
  // With automatic overwriting off, the decision about an existing table goes to OnQuestion below,
  // whose false answer stands for Cancel.
  CreateVestrelDataSet1.AutoOverwrite = false;
  CreateVestrelDataSet1.DBFTable = Table1;
  // Prompts is looked up when the question is asked, not now, so a prompt replaced after
  // construction is the one used. The component speaks ANSI text, hence the conversions.
  CreateVestrelDataSet1.OnQuestion = [this](const std::string& text, const std::string& caption) {
    return Prompts.askOkCancel(this, FromAnsi(text), FromAnsi(caption));
  };
}

// Defined here rather than in the header because deleting through table1_ needs the complete
// TVestrelDataSet, which the header only declares.
TSetupForm::~TSetupForm() = default;

void TSetupForm::CreateCompanyPage() {
  // Created without a parent, like the other pages; addTab() at the end of the method hands it to
  // the tab widget, which owns it from then on.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  // Qt's Tab order follows creation order, so the fields are created in the order the user should
  // visit them. FocusFirstField walks the same chain, and a field created earlier would become the
  // first one.
  Edit1 = NewEdit(TabSheet1, "Edit1");
  Edit2 = NewEdit(TabSheet1, "Edit2");
  Edit3 = NewEdit(TabSheet1, "Edit3");
  Edit4 = NewEdit(TabSheet1, "Edit4");
  Edit4->setFixedWidth(70);  // short, beside City
  Edit5 = NewEdit(TabSheet1, "Edit5");
  Edit6 = NewEdit(TabSheet1, "Edit6");
  Edit7 = NewEdit(TabSheet1, "Edit7");

  auto* grid = new QGridLayout(TabSheet1);
  grid->setVerticalSpacing(4);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("Company Name"), Edit1), 0, 0);
  // The grid has four columns because the City row holds two label and field pairs; the long
  // fields span the last three.
  grid->addWidget(Edit1, 0, 1, 1, 3);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("Company Address"), Edit2), 1, 0);
  grid->addWidget(Edit2, 1, 1, 1, 3);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("City"), Edit3), 2, 0);
  grid->addWidget(Edit3, 2, 1);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("Prov/State"), Edit4), 2, 2);
  grid->addWidget(Edit4, 2, 3);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("Postal Code/ZIP"), Edit5), 3, 0);
  grid->addWidget(Edit5, 3, 1);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("Telephone"), Edit6), 4, 0);
  grid->addWidget(Edit6, 4, 1);
  grid->addWidget(NewLabel(TabSheet1, QStringLiteral("E-Mail"), Edit7), 5, 0);
  grid->addWidget(Edit7, 5, 1, 1, 3);
  // The empty last row takes the spare height, which keeps the fields together at the top of the
  // page. The site and database pages do the same.
  grid->setRowStretch(6, 1);
  PageControl1->addTab(TabSheet1, QStringLiteral("Company Info"));
}

void TSetupForm::CreateWebPage() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  Edit8 = NewEdit(TabSheet2, "Edit8");
  Button1 = NewButton(TabSheet2, "Button1", QStringLiteral("Page Color"));
  Edit9 = NewColorEdit(TabSheet2, "Edit9");
  Button2 = NewButton(TabSheet2, "Button2", QStringLiteral("Font Color"));
  Edit10 = NewColorEdit(TabSheet2, "Edit10");
  Edit11 = NewEdit(TabSheet2, "Edit11");
  Memo1 = new QPlainTextEdit(TabSheet2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // Tab moves on to the next control instead of putting a tab character into the paragraph.
  Memo1->setTabChangesFocus(true);
  // The signal also comes when code changes the text, and the slot runs at once, inside the
  // changing call. limitingParagraph_ relies on that to tell the dialog's own changes from the
  // user's. This connection does not go through Run.
  connect(Memo1, &QPlainTextEdit::textChanged, this, &TSetupForm::LimitParagraph);
  QLabel* prompt = NewLabel(
      TabSheet2,
      QStringLiteral("Enter a short paragraph here that you want displayed on your catalog page."),
      Memo1);
  prompt->setWordWrap(true);

  auto* grid = new QGridLayout(TabSheet2);
  grid->setVerticalSpacing(4);
  grid->addWidget(NewLabel(TabSheet2, QStringLiteral("Page Title"), Edit8), 0, 0);
  grid->addWidget(Edit8, 0, 1);
  grid->addWidget(Button1, 1, 0);
  grid->addWidget(Edit9, 1, 1);
  grid->addWidget(Button2, 2, 0);
  grid->addWidget(Edit10, 2, 1);
  grid->addWidget(NewLabel(TabSheet2, QStringLiteral("Main Heading"), Edit11), 3, 0);
  grid->addWidget(Edit11, 3, 1);
  grid->addWidget(prompt, 4, 0, 1, 2);
  grid->addWidget(Memo1, 5, 0, 1, 2);
  grid->setRowStretch(5, 1);
  // Connect takes the pointer's present value, so a button must exist before it is connected.
  Connect(Button1, &TSetupForm::Button1Click);
  Connect(Button2, &TSetupForm::Button2Click);
  PageControl1->addTab(TabSheet2, QStringLiteral("Web Page Setup"));
}

void TSetupForm::CreateTablePage() {
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  // Builds one group of two buttons, each with its colour field. The pointers come in by reference
  // because the members are still unset; the lambda creates the widgets and stores them there.
  auto group = [this](QGroupBox*& box, const char* name, const QString& title,
                      QPushButton*& fontButton, const char* fontName, QLineEdit*& fontEdit,
                      const char* fontEditName, QPushButton*& backButton, const char* backName,
                      QLineEdit*& backEdit, const char* backEditName) {
    box = new QGroupBox(title, TabSheet3);
    box->setObjectName(QLatin1String(name));
    fontButton = NewButton(box, fontName, QStringLiteral("Font Color"));
    fontEdit = NewColorEdit(box, fontEditName);
    backButton = NewButton(box, backName, QStringLiteral("Bkgrnd Color"));
    backEdit = NewColorEdit(box, backEditName);
    auto* grid = new QGridLayout(box);
    grid->addWidget(fontButton, 0, 0);
    grid->addWidget(fontEdit, 0, 1);
    grid->addWidget(backButton, 1, 0);
    grid->addWidget(backEdit, 1, 1);
  };
  group(GroupBox1, "GroupBox1", QStringLiteral("Table Heading Colors"), Button4, "Button4", Edit13,
        "Edit13", Button5, "Button5", Edit14, "Edit14");
  group(GroupBox2, "GroupBox2", QStringLiteral("Table Cell Colors"), Button6, "Button6", Edit15,
        "Edit15", Button7, "Button7", Edit16, "Edit16");
  auto* layout = new QVBoxLayout(TabSheet3);
  layout->addWidget(GroupBox1);
  layout->addWidget(GroupBox2);
  layout->addStretch();
  Connect(Button4, &TSetupForm::Button4Click);
  Connect(Button5, &TSetupForm::Button5Click);
  Connect(Button6, &TSetupForm::Button6Click);
  Connect(Button7, &TSetupForm::Button7Click);
  PageControl1->addTab(TabSheet3, QStringLiteral("Table Setup"));
}

void TSetupForm::CreateSitePage() {
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
  Edit17 = NewEdit(TabSheet4, "Edit17");
  Edit18 = NewEdit(TabSheet4, "Edit18");
  Edit19 = NewEdit(TabSheet4, "Edit19");
  Edit20 = NewEdit(TabSheet4, "Edit20");
  // Hides only what is drawn: text() still returns the password as typed, which is what
  // StoredValues reads.
  Edit20->setEchoMode(QLineEdit::Password);
  RemoteDirectoryLabel = NewLabel(TabSheet4, QStringLiteral("Remote Directory *"), Edit19);
  RemoteDirectoryLabel->setFont(Bold(RemoteDirectoryLabel->font()));
  RemoteDirectoryNote = NewLabel(
      TabSheet4,
      QStringLiteral("* The \"Remote Directory\" must exist on your Web site before uploading."));
  RemoteDirectoryNote->setFont(Bold(RemoteDirectoryNote->font()));
  RemoteDirectoryNote->setWordWrap(true);
  // The upload's opt-in choices, off until the user ticks them.
  PassiveModeCheck = new QCheckBox(QStringLiteral("Passive mode"), TabSheet4);
  PassiveModeCheck->setObjectName(QStringLiteral("PassiveModeCheck"));
  UseTlsCheck = new QCheckBox(QStringLiteral("Use TLS"), TabSheet4);
  UseTlsCheck->setObjectName(QStringLiteral("UseTlsCheck"));
  CertificateEdit = NewEdit(TabSheet4, "CertificateEdit");
  CertificateEdit->setToolTip(
      QStringLiteral("A PEM file with the certificate that the server's certificate must chain "
                     "to; empty to trust the system's certificates"));
  CertificateButton = NewButton(TabSheet4, "CertificateButton", QStringLiteral("..."));
  CertificateButton->setToolTip(QStringLiteral("Choose the certificate file"));
  Connect(CertificateButton, &TSetupForm::CertificateButtonClick);
  auto* choices = new QHBoxLayout;
  choices->addWidget(PassiveModeCheck);
  choices->addWidget(UseTlsCheck);
  choices->addStretch();
  auto* certificate = new QHBoxLayout;
  certificate->addWidget(CertificateEdit, 1);
  certificate->addWidget(CertificateButton);

  auto* grid = new QGridLayout(TabSheet4);
  grid->setVerticalSpacing(4);
  grid->addWidget(NewLabel(TabSheet4, QStringLiteral("Remote Address"), Edit17), 0, 0);
  grid->addWidget(Edit17, 0, 1);
  grid->addWidget(NewLabel(TabSheet4, QStringLiteral("User Name"), Edit18), 1, 0);
  grid->addWidget(Edit18, 1, 1);
  grid->addWidget(RemoteDirectoryLabel, 2, 0);
  grid->addWidget(Edit19, 2, 1);
  grid->addWidget(NewLabel(TabSheet4, QStringLiteral("Login Password"), Edit20), 3, 0);
  grid->addWidget(Edit20, 3, 1);
  grid->addWidget(RemoteDirectoryNote, 4, 0, 1, 2);
  grid->addLayout(choices, 5, 0, 1, 2);
  grid->addWidget(NewLabel(TabSheet4, QStringLiteral("Trusted certificate"), CertificateEdit), 6,
                  0);
  grid->addLayout(certificate, 6, 1);
  grid->setRowStretch(7, 1);
  PageControl1->addTab(TabSheet4, QStringLiteral("Site Setup"));
}

void TSetupForm::CreateDatabasePage() {
  TabSheet5 = new QWidget;
  TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
  auto* grid = new QGridLayout(TabSheet5);
  grid->setVerticalSpacing(3);
  QLabel* intro =
      NewLabel(TabSheet5, QStringLiteral("Here you can setup your catalog database.  Click on "
                                         "Help for more information ."));
  intro->setWordWrap(true);
  grid->addWidget(intro, 0, 0, 1, 4);
  grid->addWidget(NewLabel(TabSheet5, QStringLiteral("Table Headings")), 1, 1);
  grid->addWidget(NewLabel(TabSheet5, QStringLiteral("Field Widths")), 1, 2);
  grid->addWidget(NewLabel(TabSheet5, QStringLiteral("DBF Field Names")), 1, 3);

  const char* rowNames[5] = {"Field One", "Field Two", "Field Three", "Field Four", "Field Five"};
  // Addresses of the members, so that a single loop can create the fifteen edits and store each in
  // its own member. Creation goes row by row, so Tab runs across a row before it goes down.
  QLineEdit** headings[5] = {&Field1, &Field2, &Field3, &Field4, &Field5};
  QLineEdit** widths[5] = {&fieldw1, &fieldw2, &fieldw3, &fieldw4, &fieldw5};
  QLineEdit** names[5] = {&dbfField1, &dbfField2, &dbfField3, &dbfField4, &dbfField5};
  for (int row = 0; row < 5; ++row) {
    // Object names count from one: row 2 gives "Field3", "fieldw3" and "dbfField3", matching the
    // members.
    const QByteArray n = QByteArray::number(row + 1);
    *headings[row] = NewEdit(TabSheet5, ("Field" + n).constData());
    *widths[row] = NewEdit(TabSheet5, ("fieldw" + n).constData());
    *names[row] = NewEdit(TabSheet5, ("dbfField" + n).constData());
    // The fifth name box has no limit; the first four take a dBASE name.
    if (row < 4) (*names[row])->setMaxLength(8);
    // Grid rows 0 and 1 hold the introduction and the column headings, so field rows 0 to 4 land
    // on grid rows 2 to 6. The code page line follows on 7 and the buttons on 8; another field row
    // would need both moved.
    grid->addWidget(NewLabel(TabSheet5, QLatin1String(rowNames[row]), *headings[row]), row + 2, 0);
    grid->addWidget(*headings[row], row + 2, 1);
    grid->addWidget(*widths[row], row + 2, 2);
    grid->addWidget(*names[row], row + 2, 3);
  }

  dnameEdit = NewEdit(TabSheet5, "dnameEdit");
  // For display only: the table is created through Table1, whose name the constructor sets. The
  // two texts must be changed together.
  dnameEdit->setText(QStringLiteral("catalog.dbf"));
  dnameEdit->setEnabled(false);
  CodePageBox = new QComboBox(TabSheet5);
  CodePageBox->setObjectName(QStringLiteral("CodePageBox"));
  // The page number travels as the item's data; saving, loading and table creation use that
  // number, not the text. The first entry is also the fallback in ShowStoredValues, so the order
  // of the choices matters.
  for (const TableCodePageChoice& choice : kTableCodePages) {
    CodePageBox->addItem(QLatin1String(choice.text), choice.page);
  }
  CodePageBox->setToolTip(
      QStringLiteral("The characters a new table can hold: Windows Western (1252) holds the euro "
                     "sign and every Western European letter; DOS (437) is what DOS programs "
                     "expect"));
  BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton),
                            QStringLiteral("&Help"), TabSheet5);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  BitBtn3->setToolTip(QStringLiteral("Information on Creating a Database"));
  Button8 = NewButton(TabSheet5, "Button8", QStringLiteral("Create New Database"));
  Button8->setToolTip(QStringLiteral("**WARNING** will overwrite existing database"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(NewLabel(TabSheet5, QStringLiteral("Database Name"), dnameEdit));
  bottom->addWidget(dnameEdit);
  bottom->addStretch();
  bottom->addWidget(BitBtn3);
  bottom->addWidget(Button8);
  auto* codePage = new QHBoxLayout;
  codePage->addWidget(NewLabel(TabSheet5, QStringLiteral("Code Page"), CodePageBox));
  codePage->addWidget(CodePageBox);
  codePage->addStretch();
  grid->addLayout(codePage, 7, 0, 1, 4);
  grid->addLayout(bottom, 8, 0, 1, 4);
  grid->setRowStretch(9, 1);
  Connect(BitBtn3, &TSetupForm::BitBtn3Click);
  Connect(Button8, &TSetupForm::Button8Click);
  PageControl1->addTab(TabSheet5, QStringLiteral("Database Setup"));
}

void TSetupForm::CreateButtons() {
  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton),
                            QStringLiteral("Save Setup"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // Enter in a line edit presses this button. Push buttons in a QDialog are auto-default, though,
  // so one that has the focus takes Enter itself.
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  Connect(BitBtn1, &TSetupForm::BitBtn1Click);
  Connect(BitBtn2, &TSetupForm::BitBtn2Click);
}

void TSetupForm::SetWindows(TColorPickerForm* colorPicker, THelpForm* helpForm) {
  colorPicker_ = colorPicker;
  helpForm_ = helpForm;
}

void TSetupForm::SetProductDataSet(vestrel::TVestrelDataSet* table) { productDataSet_ = table; }

// Using this as the context object ends the connection with the dialog, so the captured pointer
// cannot outlive it.
void TSetupForm::Connect(QPushButton* button, void (TSetupForm::*handler)()) {
  connect(button, &QPushButton::clicked, this, [this, handler] { Run(handler); });
}

// Qt does not support exceptions that leave a slot and pass through its event loop, so they stop
// here. Only types derived from std::exception are caught. Code that calls a handler directly gets
// the exception itself.
void TSetupForm::Run(void (TSetupForm::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    Prompts.showError(this, ErrorText(error));
  }
}

void TSetupForm::showEvent(QShowEvent* event) {
  // Loaded before the dialog becomes visible; a failure is shown and the
  // dialog opens all the same.
  if (!event->spontaneous()) {
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Loading then would replace what the user has typed but not yet saved.
    Run(&TSetupForm::FormShow);
    FocusFirstField();
  }
  QDialog::showEvent(event);
}

void TSetupForm::FocusFirstField() {
  // What the user types goes into a field, and Enter there saves it; left to
  // itself the dialog would give the focus back to the control that had it
  // last (often "Save Setup"), or to the tab bar.
  QWidget* page = PageControl1->currentWidget();
  // The focus chain is a ring through the whole window, so the walk ends when it comes back to the
  // page, even if no field fits. It also passes through other pages and the button strip, hence
  // the isAncestorOf() test below.
  for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
    const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    // isVisibleTo(page) asks about visibility within the page, whatever the state of the dialog
    // itself. On Table Setup the four edits are disabled, so none qualifies and the tab bar gets
    // the focus after the loop.
    if (field && page->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(page) &&
        (w->focusPolicy() & Qt::TabFocus)) {
      // With the Tab reason a line edit selects its text, as if the user had tabbed into it, so
      // typing replaces the old value.
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  PageControl1->setFocus(Qt::TabFocusReason);
}

SetupValues TSetupForm::StoredValues() const {
  SetupValues values;
  // Position is the only link between a text and its field, so this order must match the array in
  // ShowStoredValues. Edit1 to Edit11 take 0 to 10, the paragraph 11, Edit13 to Edit20 take 12 to
  // 19, and Field1 to Field5 take 20 to 24.
  values.texts = {
      Edit1->text(),  Edit2->text(),  Edit3->text(),  Edit4->text(),
      Edit5->text(),  Edit6->text(),  Edit7->text(),  Edit8->text(),
      Edit9->text(),  Edit10->text(), Edit11->text(), ParagraphForStore(Memo1->toPlainText()),
      Edit13->text(), Edit14->text(), Edit15->text(), Edit16->text(),
      Edit17->text(), Edit18->text(), Edit19->text(), Edit20->text(),
      Field1->text(), Field2->text(), Field3->text(), Field4->text(),
      Field5->text()};
  values.passiveMode = PassiveModeCheck->isChecked();
  values.useTls = UseTlsCheck->isChecked();
  values.trustedCertificate = CertificateEdit->text();
  values.codePage = CodePageBox->currentData().toInt();
  return values;
}

void TSetupForm::ShowStoredValues(const SetupValues& values) {
  // The null entry at index 11 holds the paragraph's place: Memo1 is not a QLineEdit and gets its
  // text through SetParagraph. kParagraphIndex must name this same slot.
  QLineEdit* const edits[25] = {Edit1,  Edit2,  Edit3,  Edit4,  Edit5,   Edit6,  Edit7,
                                Edit8,  Edit9,  Edit10, Edit11, nullptr, Edit13, Edit14,
                                Edit15, Edit16, Edit17, Edit18, Edit19,  Edit20, Field1,
                                Field2, Field3, Field4, Field5};
  for (int i = 0; i < 25; ++i) {
    if (edits[i] != nullptr) edits[i]->setText(values.texts[i]);
  }
  SetParagraph(ParagraphForDisplay(values.texts[kParagraphIndex]));
  PassiveModeCheck->setChecked(values.passiveMode);
  UseTlsCheck->setChecked(values.useTls);
  CertificateEdit->setText(values.trustedCertificate);
  // findData() gives -1 for a page that is not among the choices; the first choice is then shown,
  // and its page is what StoredValues returns from there on.
  const int shown = CodePageBox->findData(values.codePage);
  CodePageBox->setCurrentIndex(shown >= 0 ? shown : 0);
}

void TSetupForm::FormShow() {
  // Loading starts from what the fields hold now, so if it breaks off, the values not yet reached
  // keep their present text when they are put back.
  SetupValues values = StoredValues();
  StoreSetupStorage storage;
  try {
    LoadSetupValues(storage, values);
  } catch (...) {
    // The fields read before the failure show their new text.
    ShowStoredValues(values);
    throw;
  }
  ShowStoredValues(values);
  // A problem with the password is reported apart from the exceptions, after the fields are
  // filled, so it does not keep the other settings from being shown.
  if (!storage.PasswordProblem().isEmpty()) Prompts.showError(this, storage.PasswordProblem());
}

void TSetupForm::BitBtn1Click() {
  const SetupValues values = StoredValues();
  try {
    // Created inside the try block, so that a store that cannot even be set up closes the dialog
    // like a failed write.
    StoreSetupStorage storage;
    SaveSetupValues(storage, values);
  } catch (...) {
    // Closes first and then passes the error on for Run to show. The dialog's result is therefore
    // Accepted after a failed save too, and a caller cannot take it as proof that the settings
    // were stored.
    accept();
    throw;
  }
  accept();
}

// Escape and the window's close button also end in QDialog::reject(). Stored fields edited before
// that are loaded afresh by FormShow at the next opening.
void TSetupForm::BitBtn2Click() { reject(); }

// The clipboard is the only channel from the picker to the field; the result of exec() is not
// used. With no picker set, the text already on the clipboard is pasted.
void TSetupForm::PickColor(QLineEdit* field) {
  if (colorPicker_ != nullptr) colorPicker_->exec();
  const QString clip = QGuiApplication::clipboard()->text();
  if (clip.isEmpty()) return;
  // Selecting everything first makes the paste replace the old colour; without it the text would
  // go in at the cursor, next to the old one.
  field->selectAll();
  field->paste();
}

// Each button fills the field beside it, though the numbers differ: Button1 sets the page colour
// in Edit9, Button4 the heading font colour in Edit13, Button7 the cell background in Edit16.
void TSetupForm::Button1Click() { PickColor(Edit9); }
void TSetupForm::Button2Click() { PickColor(Edit10); }
void TSetupForm::Button4Click() { PickColor(Edit13); }
void TSetupForm::Button5Click() { PickColor(Edit14); }
void TSetupForm::Button6Click() { PickColor(Edit15); }
void TSetupForm::Button7Click() { PickColor(Edit16); }

void TSetupForm::Button8Click() {
  // The product window's dataset would hold the file open. What the user
  // typed there is written before the file can be replaced, and the window
  // shows the file again whatever the creation does to it.
  vestrel::TVestrelDataSet* product = productDataSet_;
  // Noted before closing, as Active() could not tell afterwards. Without a dataset, or with a
  // closed one, nothing is closed here and nothing is opened at the end.
  const bool reopen = product != nullptr && product->Active();
  if (reopen) {
    // Kept outside the try block: if posting the edit fails, Close() is not reached, and there is
    // nothing to open again.
    product->CheckBrowseMode();
    product->Close();
  }
  try {
    CreateProductTable();
  } catch (...) {
    if (reopen) {
      // The creation's error is the one to show; a table that cannot be
      // opened again shows its own when the product window is next shown.
      try {
        product->Open();
      } catch (const std::exception&) {
      }
    }
    // Once the inner handler has ended, the current exception is the creation's again, so a bare
    // throw passes on that one and not the failure to reopen.
    throw;
  }
  // Reached after a creation and after Cancel, since CreateProductTable returns normally in both
  // cases. It stands outside the try block so that a failure here is raised once, without a second
  // attempt to open.
  if (reopen) product->Open();
}

void TSetupForm::CreateProductTable() {
  std::array<QString, 5> names;
  std::array<QString, 5> widths;
  // The texts are copied once, so a refusal is explained from the same names and widths the field
  // lines were built from.
  for (int row = 0; row < 5; ++row) {
    names[row] = DbfNames()[row]->text();
    widths[row] = Widths()[row]->text();
  }
  CreateVestrelDataSet1.CodePage = CodePageBox->currentData().toInt();
  // The component lives as long as the dialog; without clearing, the lines of an earlier attempt
  // would stay in front of the new ones.
  CreateVestrelDataSet1.CreateFields.clear();
  for (const QString& line : FieldLines(names, widths)) {
    CreateVestrelDataSet1.CreateFields.push_back(ToAnsi(line));
  }
  // The dialog's dataset is closed again however the command ends, so that
  // the next creation is not refused for an open table.
  try {
    bool created = false;
    try {
      created = CreateVestrelDataSet1.Execute();
    } catch (const vestrel::EFieldListInvalid& refusal) {
      // Replaces the component's refusal with a message worded for the rows of the page, carried
      // as UTF-8. Thrown from the inner handler, it still passes through the outer one, which
      // closes Table1.
      throw dataset::EDatabaseError(
          FieldListRefusal(refusal.check, names, widths).toUtf8().toStdString());
    }
    // A false result means the user declined. This method has not opened Table1 at that point, so
    // there is nothing to close.
    if (!created) return;
    // Opening comes before the message, so a new table that cannot be opened raises an error
    // instead of being announced as created.
    Table1->Open();
    Prompts.showMessage(this, CreatedMessage(CreateVestrelDataSet1.Backup));
  } catch (...) {
    Table1->Close();
    throw;
  }
  Table1->Close();
}

void TSetupForm::BitBtn3Click() {
  if (helpForm_ == nullptr) return;
  helpForm_->show();
  // show() does nothing for a window that is already visible; raising and activating bring it
  // forward when it lies behind others.
  helpForm_->raise();
  helpForm_->activateWindow();
}

void TSetupForm::CertificateButtonClick() {
  const QString chosen = Prompts.chooseCertificate(this, CertificateEdit->text());
  if (!chosen.isEmpty()) CertificateEdit->setText(chosen);
}

void TSetupForm::SetParagraph(const QString& shown) {
  // setPlainText() emits textChanged before it returns. The flag keeps LimitParagraph from
  // treating the loaded text as typing, so a stored paragraph is shown in full, whatever its
  // length.
  limitingParagraph_ = true;
  Memo1->setPlainText(shown);
  limitingParagraph_ = false;
  // Read back from the control rather than copied from the argument, because the control may hold
  // line breaks in another form, and later comparisons use its form.
  paragraph_ = Memo1->toPlainText();
}

void TSetupForm::LimitParagraph() {
  if (limitingParagraph_) return;
  const QString now = Memo1->toPlainText();
  // Comparing the last accepted text with the present one lets the cut fall on what was just
  // inserted rather than on the paragraph's end.
  const ParagraphCut cut = ParagraphOverflow(Utf16(paragraph_), Utf16(now));
  if (cut.count > 0) {
    limitingParagraph_ = true;
    QTextCursor cursor(Memo1->document());
    // Selects from cut.at up to, but not including, cut.at + cut.count. With at 3 and count 2,
    // "abXYZcd" loses "YZ" and becomes "abXcd". The flag is set around this because the removal
    // emits textChanged again, while paragraph_ is still the old text.
    cursor.setPosition(static_cast<int>(cut.at));
    cursor.setPosition(static_cast<int>(cut.at + cut.count), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    limitingParagraph_ = false;
    // Leaves the caret where the excess was removed, so typing goes on from there.
    Memo1->setTextCursor(cursor);
  }
  // Done even when nothing was cut, deletions included; otherwise the next edit would be compared
  // with outdated text.
  paragraph_ = Memo1->toPlainText();
}

}  // namespace wareloom
