/*
 * Drives the setup dialog together with its colour picker and help window, and checks what the
 * controls show, what reaches the settings store and which errors are reported. Most tests put
 * values into the store or the controls, open the dialog through WhileOpen, act on it inside the
 * running modal loop, and read the store back through Stored after it closes. The store file, the
 * password key file and the clipboard outlive a single test, so the fixture resets them before
 * each one. Calls that block, such as opening the dialog or the picker, need their follow-up
 * action queued beforehand on a zero timer. The help text is checked by a plain test that builds
 * its own window.
 */
#include "settings/setup_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include "settings/color_grid.h"
#include "settings/color_picker_form.h"
#include "settings/help_form.h"
#include "settings/settings_keys.h"

namespace wareloom {
namespace {

// The dialog with its picker and help window as the program makes them, on
// the user's store of this test process (test_main gives it private
// folders), emptied before each test.
class SetupFormTest : public testing::Test {
 protected:
  SetupFormTest() : picker(&form), help(&form) {
    // One test puts a folder where the settings file belongs, and QFile::remove does not delete
    // folders. Both kinds of removal are therefore needed for an empty start.
    QDir(SettingsStore().FileName()).removeRecursively();
    QFile::remove(SettingsStore().FileName());
    QFile::remove(PasswordVault().KeyFile());
    form.SetWindows(&picker, &help);
    // The prompts are replaced by recorders: a real message box would open its own modal loop and
    // leave the test waiting for a user.
    form.Prompts.showMessage = [this](QWidget*, const QString& text) { messages << text; };
    form.Prompts.showError = [this](QWidget*, const QString& text) { errors << text; };
    QGuiApplication::clipboard()->clear();
  }

  // Reads through a fresh store object. The default "<missing>" tells a key that was never written
  // from one stored as empty text, which a default of "" could not do.
  static QString Stored(const char* section, const char* key) {
    return SettingsStore().ReadString(section, key, "<missing>");
  }

  // Opens the dialog as the Setup command does (modal) and runs `inside`
  // while it is open; the dialog is closed afterwards if `inside` left it
  // open.
  void WhileOpen(const std::function<void()>& inside) {
    // The timer is queued before exec() because exec() does not return until the dialog closes;
    // the dialog's own event loop then fires it. Capturing by reference works since this function
    // stays on the stack for as long as that loop runs.
    QTimer::singleShot(0, &form, [&] {
      inside();
      // Also reached when a failed ASSERT returns early from `inside`, so exec() cannot hang. A
      // dialog that `inside` has already closed is left alone, which keeps its Accepted result.
      if (form.isVisible()) form.reject();
    });
    form.exec();
  }

  // Declared first because picker and help are constructed with its address. Members are destroyed
  // in reverse order, so the form also outlives both of them.
  TSetupForm form;
  TColorPickerForm picker;
  THelpForm help;
  QStringList messages;
  QStringList errors;
};

// Clicks `widget` as the window system would, so that a window blocked by a
// modal dialog does not get the click.
void ClickThroughWindow(QWidget* widget) {
  // A window handle exists only once the native window has been created, so the widget's window
  // must have been shown before this is called. A failed ASSERT leaves just this helper, not the
  // calling test.
  QWindow* window = widget->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  // The centre goes from widget to screen to window coordinates, since the event is sent to the
  // window and Qt finds the widget under the point itself.
  QTest::mouseClick(window, Qt::LeftButton, {},
                    window->mapFromGlobal(widget->mapToGlobal(widget->rect().center())));
}

// Every control of `page` is whole inside the fixed-size dialog and no lower
// than it needs.
void ExpectEveryControlFits(QWidget* page) {
  const QRect whole = page->rect();
  for (QWidget* w : page->findChildren<QWidget*>()) {
    // isVisibleTo asks whether the widget would show if the page did, so controls hidden on
    // purpose, such as an unused contrast note, are skipped.
    if (!w->isVisibleTo(page) || qobject_cast<QWidget*>(w->parent()) == nullptr) continue;
    // Controls may sit inside a group box, so their position is mapped to the page before it is
    // compared with the page's rectangle.
    const QRect at(w->mapTo(page, QPoint(0, 0)), w->size());
    EXPECT_TRUE(whole.contains(at))
        << w->objectName().toStdString() << " " << w->metaObject()->className();
    // The height check covers direct children of the page. Widgets nested deeper, such as group
    // box contents or the inner parts of a compound control, get the position check alone.
    if (w->parent() == page) {
      EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
    }
  }
}

void ClickSquareWhenOpen(TColorPickerForm& picker, int index);

// The label beside `field`, found through its buddy.
QString LabelOf(QWidget* field) {
  for (QLabel* label : field->window()->findChildren<QLabel*>()) {
    if (label->buddy() == field) return label->text();
  }
  return "<none>";
}

// Pins the static look of the dialog: sizes, captions, object names, label buddies and input
// limits. It reads the freshly built form without opening it.
TEST_F(SetupFormTest, PagesFieldsLabelsAndButtonsAreThoseOfTheDialog) {
  EXPECT_EQ(form.windowTitle(), "Wareloom Setup");
  EXPECT_EQ(form.size(), QSize(499, 328));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
  EXPECT_EQ(form.PageControl1->tabPosition(), QTabWidget::South);
  const QStringList pages = {"Company Info", "Web Page Setup", "Table Setup", "Site Setup",
                             "Database Setup"};
  ASSERT_EQ(form.PageControl1->count(), pages.size());
  for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);

  struct Labelled {
    QWidget* field;
    const char* objectName;
    const char* label;
  } labelled[] = {
      {form.Edit1, "Edit1", "Company Name"},
      {form.Edit2, "Edit2", "Company Address"},
      {form.Edit3, "Edit3", "City"},
      {form.Edit4, "Edit4", "Prov/State"},
      {form.Edit5, "Edit5", "Postal Code/ZIP"},
      {form.Edit6, "Edit6", "Telephone"},
      {form.Edit7, "Edit7", "E-Mail"},
      {form.Edit8, "Edit8", "Page Title"},
      {form.Edit11, "Edit11", "Main Heading"},
      {form.Memo1, "Memo1",
       "Enter a short paragraph here that you want displayed on your catalog page."},
      {form.Edit17, "Edit17", "Remote Address"},
      {form.Edit18, "Edit18", "User Name"},
      {form.Edit19, "Edit19", "Remote Directory *"},
      {form.Edit20, "Edit20", "Login Password"},
      {form.CertificateEdit, "CertificateEdit", "Trusted certificate"},
      {form.ProtocolBox, "ProtocolBox", "Protocol"},
      {form.PortEdit, "PortEdit", "Port"},
      {form.KeyFileEdit, "KeyFileEdit", "Key file"},
      {form.Field1, "Field1", "Field One"},
      {form.Field5, "Field5", "Field Five"},
      {form.dnameEdit, "dnameEdit", "Database Name"},
  };
  for (const Labelled& l : labelled) {
    EXPECT_EQ(l.field->objectName(), l.objectName);
    EXPECT_EQ(LabelOf(l.field), l.label) << l.objectName;
    // These three fields may be disabled but are not required to be here; the certificate and key
    // file fields depend on the protocol, which has its own test.
    EXPECT_TRUE(l.field->isEnabled() || l.field == form.dnameEdit ||
                l.field == form.CertificateEdit || l.field == form.KeyFileEdit)
        << l.objectName;
  }
  EXPECT_TRUE(form.RemoteDirectoryLabel->font().bold());
  EXPECT_TRUE(form.RemoteDirectoryNote->font().bold());
  EXPECT_EQ(form.RemoteDirectoryNote->text(),
            "* The \"Remote Directory\" must exist on your Web site before uploading.");
  EXPECT_EQ(form.Edit20->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.PassiveModeCheck->text(), "Passive mode");
  EXPECT_EQ(form.ModernPageCheck->text(), "Modern page (phones, search engines)");
  EXPECT_TRUE(form.TabSheet2->isAncestorOf(form.ModernPageCheck));
  EXPECT_EQ(form.SafeReplaceCheck->text(), "Safe replace");
  // The order matters as well as the names: other tests choose a protocol by index, with 0 for
  // FTP, 1 for FTP with TLS and 2 for SFTP.
  QStringList protocols;
  for (int i = 0; i < form.ProtocolBox->count(); ++i) protocols << form.ProtocolBox->itemText(i);
  EXPECT_EQ(protocols, QStringList({"FTP", "FTP with TLS", "SFTP (SSH)"}));
  EXPECT_TRUE(form.TabSheet4->isAncestorOf(form.CertificateButton));
  EXPECT_TRUE(form.TabSheet4->isAncestorOf(form.KeyFileButton));

  struct ColorField {
    QPushButton* button;
    const char* caption;
    QLineEdit* field;
    QGroupBox* group;
  } colors[] = {
      {form.Button1, "Page Color", form.Edit9, nullptr},
      {form.Button2, "Font Color", form.Edit10, nullptr},
      {form.Button4, "Font Color", form.Edit13, form.GroupBox1},
      {form.Button5, "Bkgrnd Color", form.Edit14, form.GroupBox1},
      {form.Button6, "Font Color", form.Edit15, form.GroupBox2},
      {form.Button7, "Bkgrnd Color", form.Edit16, form.GroupBox2},
  };
  // The colour fields are disabled for typing and get their names from the buttons. setText still
  // works on a disabled field, which other tests use to fill them directly.
  for (const ColorField& c : colors) {
    EXPECT_EQ(c.button->text(), c.caption);
    EXPECT_FALSE(c.field->isEnabled()) << c.field->objectName().toStdString();
    if (c.group != nullptr) {
      EXPECT_TRUE(c.group->isAncestorOf(c.field));
    }
  }
  EXPECT_EQ(form.GroupBox1->title(), "Table Heading Colors");
  EXPECT_EQ(form.GroupBox2->title(), "Table Cell Colors");

  for (int row = 0; row < 5; ++row) {
    // 32767 is QLineEdit's default limit, so the fifth name field has no limit of its own while
    // the first four stop at 8 characters.
    EXPECT_EQ(form.DbfNames()[row]->maxLength(), row < 4 ? 8 : 32767) << row;
    EXPECT_EQ(form.Widths()[row]->objectName(), QStringLiteral("fieldw%1").arg(row + 1));
    EXPECT_EQ(form.DbfNames()[row]->objectName(), QStringLiteral("dbfField%1").arg(row + 1));
  }
  // Ten letters are typed into both: the first field keeps the leading 8, "ABCDEFGH", and the
  // fifth keeps all 10.
  QTest::keyClicks(form.dbfField1, "ABCDEFGHIJ");
  QTest::keyClicks(form.dbfField5, "ABCDEFGHIJ");
  EXPECT_EQ(form.dbfField1->text(), "ABCDEFGH");
  EXPECT_EQ(form.dbfField5->text(), "ABCDEFGHIJ");
  EXPECT_EQ(form.dnameEdit->text(), "catalog.dbf");
  // These texts are captions without a field to look them up by, so they are searched for among
  // the page's labels regardless of order.
  QStringList texts;
  for (QLabel* label : form.TabSheet5->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(
      "Here you can setup your catalog database.  Click on Help for more information ."));
  EXPECT_TRUE(texts.contains("Table Headings"));
  EXPECT_TRUE(texts.contains("Field Widths"));
  EXPECT_TRUE(texts.contains("DBF Field Names"));

  EXPECT_EQ(form.BitBtn1->text(), "Save Setup");
  EXPECT_TRUE(form.BitBtn1->isDefault());
  EXPECT_EQ(form.BitBtn2->text(), "Cancel");
  EXPECT_EQ(form.BitBtn3->text(), "&Help");
  EXPECT_EQ(form.BitBtn3->toolTip(), "Information on Creating a Database");
  EXPECT_EQ(form.Button8->text(), "Create New Database");
  EXPECT_EQ(form.Button8->toolTip(), "**WARNING** will overwrite existing database");
}

// Opening must overwrite what the controls held before, also where the store has no value at all.
TEST_F(SetupFormTest, FirstOpeningWithAnEmptyStoreShowsEveryFieldEmpty) {
  // The controls are first filled with values that differ from the expected ones. On a fresh form,
  // empty fields would prove nothing about the loading.
  SetupValues junk;
  junk.texts.fill("left over");
  junk.passiveMode = junk.safeReplace = true;
  junk.protocol = UploadProtocol::kSftp;
  junk.trustedCertificate = junk.keyFile = junk.port = "left over";
  junk.codePage = 1252;
  form.ShowStoredValues(junk);
  // Confirms that the leftovers really reached the controls, so the later change to "DOS (437)"
  // must come from the opening.
  EXPECT_EQ(form.CodePageBox->currentText(), "Windows Western (1252)");
  WhileOpen([&] {
    for (const QString& text : form.StoredValues().texts) EXPECT_EQ(text, "");
    EXPECT_FALSE(form.PassiveModeCheck->isChecked());
    EXPECT_FALSE(form.SafeReplaceCheck->isChecked());
    EXPECT_EQ(form.ProtocolBox->currentText(), "FTP");
    EXPECT_EQ(form.PortEdit->text(), "");
    EXPECT_EQ(form.KeyFileEdit->text(), "");
    EXPECT_EQ(form.CertificateEdit->text(), "");
    EXPECT_EQ(form.CodePageBox->currentText(), "DOS (437)");
    for (int row = 0; row < 5; ++row) {
      EXPECT_EQ(form.Widths()[row]->text(), "");
      EXPECT_EQ(form.DbfNames()[row]->text(), "");
    }
  });
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  // The dialog was left open and thus cancelled by WhileOpen, so neither loading nor Cancel may
  // have created the file.
  EXPECT_FALSE(QFile::exists(SettingsStore().FileName())) << "opening writes nothing";
}

// Two kinds of field behave differently on reopening: the company name is loaded from the store
// each time, while the DBF names and widths are not reloaded and keep what was typed.
TEST_F(SetupFormTest, CancelKeepsTheStoredValueWhileTypedDbfNamesSurvive) {
  SettingsStore().WriteString(keys::kCompanyInfo, keys::kName, "Acme");
  WhileOpen([&] {
    EXPECT_EQ(form.Edit1->text(), "Acme");
    form.Edit1->setText("Typed Name");
    form.dbfField2->setText("PRICE");
    form.fieldw2->setText("10");
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible()) << "Escape is Cancel";
  });
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(Stored(keys::kCompanyInfo, keys::kName), "Acme") << "Cancel writes nothing";
  WhileOpen([&] {
    EXPECT_EQ(form.Edit1->text(), "Acme") << "reopening loads the stored value again";
    EXPECT_EQ(form.dbfField2->text(), "PRICE");
    EXPECT_EQ(form.fieldw2->text(), "10");
  });
}

// Round trip of a full set of values: shown in the controls, saved with the button, compared key
// by key in the store, then loaded again.
TEST_F(SetupFormTest, SaveWritesEveryValueWithColumnsAndThePasswordSealedAndMasked) {
  WhileOpen([&] {
    SetupValues values;
    SetupTexts& typed = values.texts;
    // Each text gets its own number, "value 1" to "value 25", so two settings swapped between keys
    // would be noticed. The entries with special handling are replaced below.
    for (int i = 0; i < 25; ++i) typed[i] = QStringLiteral("value %1").arg(i + 1);
    typed[kParagraphIndex] = "first line\r\nsecond line";
    typed[kPasswordIndex] = "open sesame";
    typed[kFirstHeadingIndex] = "Name";
    // A gap is left between "Name" and "Price" on purpose: two headings are filled, but the last
    // filled one is third. The column count expected below is 3, so it follows the position of the
    // last heading and not the number of filled ones.
    typed[kFirstHeadingIndex + 1] = "";
    typed[kFirstHeadingIndex + 2] = "Price";
    typed[kFirstHeadingIndex + 3] = "";
    typed[kFirstHeadingIndex + 4] = "";
    form.ShowStoredValues(values);
    EXPECT_EQ(form.Memo1->document()->blockCount(), 2) << "two lines in the box";
    // Must come after ShowStoredValues, which sets this box too and would undo the choice. FTP
    // with TLS is also the protocol that enables the certificate controls.
    form.ProtocolBox->setCurrentIndex(1);  // FTP with TLS
    form.CodePageBox->setCurrentIndex(1);
    form.Prompts.chooseCertificate = [](QWidget*, const QString& current) {
      EXPECT_EQ(current, "");
      return QStringLiteral("/home/u/site.pem");
    };
    form.CertificateButton->click();
    EXPECT_EQ(form.CertificateEdit->text(), "/home/u/site.pem");
    // An empty string from the chooser stands for a cancelled choice, and the path picked before
    // must stay.
    form.Prompts.chooseCertificate = [](QWidget*, const QString&) { return QString(); };
    form.CertificateButton->click();
    EXPECT_EQ(form.CertificateEdit->text(), "/home/u/site.pem") << "a cancelled chooser";
    form.BitBtn1->click();
    EXPECT_FALSE(form.isVisible());
  });
  EXPECT_EQ(form.result(), QDialog::Accepted);
  ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

  for (int i = 0; i < 25; ++i) {
    // The table of names runs parallel to the texts: entry i gives the section and key under which
    // text i is stored.
    const keys::SettingName& name = keys::kTextSettings[i];
    const QString stored = Stored(name.section, name.key);
    if (i == kPasswordIndex) {
      // The password must not be readable in the store, so it is checked for its sealed form and
      // for the absence of a piece of the plain text.
      EXPECT_TRUE(PasswordVault::IsSealed(stored));
      EXPECT_FALSE(stored.contains("sesame"));
    } else if (i == kParagraphIndex) {
      EXPECT_EQ(stored, "first line\r\nsecond line");
    } else if (i >= kFirstHeadingIndex) {
      EXPECT_EQ(stored, QStringList({"Name", "", "Price", "", ""})[i - kFirstHeadingIndex]);
    } else {
      EXPECT_EQ(stored, QStringLiteral("value %1").arg(i + 1)) << name.key;
    }
  }
  EXPECT_EQ(SettingsStore().ReadInteger(keys::kDatabase, keys::kColumns, -1), 3);
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kPassiveMode), "0");
  // The protocol is stored twice, as a name and as the TLS flag. Here that gives "ftps" with "1";
  // choosing SFTP gives "sftp" with "0".
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kProtocol), "ftps");
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kUseTls), "1");
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kTrustedCertificate), "/home/u/site.pem");
  EXPECT_EQ(Stored(keys::kDatabase, keys::kCodePage), "1252");

  // The controls still hold the saved values after closing. Changing these two first means that
  // what appears on reopening was read from the store and, for the password, unsealed again.
  form.Edit20->clear();
  form.CodePageBox->setCurrentIndex(0);
  WhileOpen([&] {
    EXPECT_EQ(form.CodePageBox->currentText(), "Windows Western (1252)");
    EXPECT_EQ(form.Edit20->text(), "open sesame");
    EXPECT_EQ(form.Edit20->echoMode(), QLineEdit::Password);
    EXPECT_NE(form.Edit20->displayText(), "open sesame");
    EXPECT_EQ(form.Edit20->displayText().size(), 11) << "one mask character per character";
  });
}

TEST_F(SetupFormTest, TheModernPageBoxTicksOnlyForModernAndSavesTheStyle) {
  // The match is exact: other capitals, a trailing space or "1" leave the box unticked, just as a
  // missing key does.
  const struct {
    const char* stored;  // nullptr: missing
    bool ticked;
  } cases[] = {{"modern", true},  {nullptr, false}, {"classic", false},
               {"Modern", false}, {"1", false},     {"modern ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "<missing>");
    QFile::remove(SettingsStore().FileName());
    if (c.stored) SettingsStore().WriteString(keys::kWebPageSetup, keys::kPageStyle, c.stored);
    // The box starts in the opposite state to the expected one, so a load that left it untouched
    // would fail in every case.
    form.ModernPageCheck->setChecked(!c.ticked);
    WhileOpen([&] { EXPECT_EQ(form.ModernPageCheck->isChecked(), c.ticked); });
  }

  WhileOpen([&] {
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    // Lets the page switch take effect before the click, which needs the box visible and laid out
    // at its final size.
    QCoreApplication::processEvents();
    QTest::mouseClick(form.ModernPageCheck, Qt::LeftButton, {},
                      QPoint(8, form.ModernPageCheck->height() / 2));  // on its box
    EXPECT_TRUE(form.ModernPageCheck->isChecked());
    form.BitBtn1->click();
  });
  EXPECT_EQ(Stored(keys::kWebPageSetup, keys::kPageStyle), "modern");
  WhileOpen([&] {
    form.ModernPageCheck->setChecked(false);
    form.BitBtn1->click();
  });
  // Unticking writes "classic" explicitly; it does not remove the key or leave "modern" behind.
  EXPECT_EQ(Stored(keys::kWebPageSetup, keys::kPageStyle), "classic");
}

// Follows the three notes for page, heading and cell colours through loading, picking and direct
// changes, and checks that a shown note does not block saving.
TEST_F(SetupFormTest, AContrastNoteShowsUnderColoursThatReadBadlyAndOnlyWarns) {
  QLabel* const notes[] = {form.PageContrastNote, form.HeadingContrastNote, form.CellContrastNote};
  EXPECT_TRUE(form.TabSheet2->isAncestorOf(form.PageContrastNote));
  EXPECT_TRUE(form.GroupBox1->isAncestorOf(form.HeadingContrastNote));
  EXPECT_TRUE(form.GroupBox2->isAncestorOf(form.CellContrastNote));
  // Lists the notes in the order page, heading, cell, with "-" for a hidden one. isHidden is used
  // because a note on a closed dialog or a tab in the background is not visible even when it is
  // meant to show.
  auto shown = [&] {
    QStringList texts;
    for (QLabel* note : notes) texts << (note->isHidden() ? "-" : note->text());
    return texts;
  };
  // By the WCAG formula Navy has luminance 0.016 and Teal 0.170, so the ratio is 0.220 / 0.066,
  // about 3.35. The expected text says 3.3, so the figure is cut off after one decimal and not
  // rounded.
  const QString navyOnTeal = "Navy on Teal: contrast 3.3:1, hard to read";
  EXPECT_EQ(shown(), QStringList({"-", "-", "-"})) << "black on white";

  SettingsStore store;
  store.WriteString(keys::kWebPageSetup, keys::kPageColor, "Teal");
  store.WriteString(keys::kWebPageSetup, keys::kPageFontColor, "Navy");
  store.WriteString(keys::kTableSetup, keys::kTableCellFontColor, "Black");
  store.WriteString(keys::kTableSetup, keys::kTableCellBkColor, "Silver");
  WhileOpen([&] {
    EXPECT_EQ(shown(), QStringList({navyOnTeal, navyOnTeal, "-"}))
        << "the heading's empty colours show the page's";
    // The layout is checked while notes are showing, since they take extra room in a dialog that
    // cannot grow.
    for (QWidget* page : {form.TabSheet2, form.TabSheet3}) {
      form.PageControl1->setCurrentWidget(page);
      QCoreApplication::processEvents();
      SCOPED_TRACE(page->objectName().toStdString());
      ExpectEveryControlFits(page);
    }
    // Queued before the button is clicked, because that click does not return until the picker has
    // closed.
    ClickSquareWhenOpen(picker, 15);  // White
    form.Button2->click();
    EXPECT_EQ(form.Edit10->text(), "White");
    // One pick clears two notes: the heading has no colours of its own and follows the page. White
    // on Teal comes to about 4.8:1.
    EXPECT_EQ(shown(), QStringList({"-", "-", "-"})) << "White on Teal reads well";

    // With its own colours set, the heading no longer follows the page, so its note returns while
    // the page's stays hidden. Yellow on White is about 1.07, shown as 1.0.
    form.Edit13->setText("Yellow");
    form.Edit14->setText("White");
    EXPECT_EQ(shown(), QStringList({"-", "Yellow on White: contrast 1.0:1, hard to read", "-"}));
    form.BitBtn1->click();
  });
  EXPECT_EQ(Stored(keys::kTableSetup, keys::kTableHeadingFontColor), "Yellow")
      << "a warning does not stop the save";

  // Colours that are not the picker's names give no warning.
  form.Edit9->setText("#008080");
  form.Edit13->setText("cornflowerblue");
  form.Edit15->setText("Navy");
  // The trailing space is the point here: Navy on Teal would warn, but "teal " is not one of the
  // picker's names.
  form.Edit16->setText("teal ");
  EXPECT_EQ(shown(), QStringList({"-", "-", "-"}));
}

// Switching the protocol must change the default port and enable just the controls that protocol
// uses.
TEST_F(SetupFormTest, SiteSetupShowsTheControlsOfTheChosenProtocolInsideTheDialog) {
  WhileOpen([&] {
    form.PageControl1->setCurrentWidget(form.TabSheet4);
    QCoreApplication::processEvents();
    struct Case {
      int index;
      const char* port;
      bool ftpOnly, certificate, keyFile;
    } cases[] = {
        {0, "21", true, false, false}, {1, "21", true, true, false}, {2, "22", false, false, true}};
    for (const Case& c : cases) {
      form.ProtocolBox->setCurrentIndex(c.index);
      SCOPED_TRACE(form.ProtocolBox->currentText().toStdString());
      // The usual port appears as a placeholder and not as text, so a field the user leaves alone
      // stays empty.
      EXPECT_EQ(form.PortEdit->placeholderText(), c.port);
      EXPECT_EQ(form.PassiveModeCheck->isEnabled(), c.ftpOnly);
      EXPECT_EQ(form.SafeReplaceCheck->isEnabled(), c.ftpOnly);
      EXPECT_EQ(form.CertificateEdit->isEnabled(), c.certificate);
      EXPECT_EQ(form.KeyFileEdit->isEnabled(), c.keyFile);
      EXPECT_EQ(form.KeyFileButton->isEnabled(), c.keyFile);
    }
    // The loop ends on SFTP, which the rest relies on: the key file button is enabled there, and
    // click() does nothing on a disabled button.
    form.PortEdit->setText("");
    // The "x" is refused while the digits around it are taken, so "70x00" becomes "7000".
    QTest::keyClicks(form.PortEdit, "70x00");
    EXPECT_EQ(form.PortEdit->text(), "7000") << "digits only";
    ExpectEveryControlFits(form.TabSheet4);
    form.Prompts.chooseKeyFile = [](QWidget*, const QString&) {
      return QStringLiteral("/home/u/.ssh/id_ed25519");
    };
    form.KeyFileButton->click();
    form.BitBtn1->click();
  });
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kProtocol), "sftp");
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kUseTls), "0");
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kPort), "7000");
  EXPECT_EQ(Stored(keys::kSiteSetup, keys::kKeyFile), "/home/u/.ssh/id_ed25519");
}

// A value of another type stops the loading: the fields before it show their
// stored text, the rest keep theirs, and the dialog opens all the same.
TEST_F(SetupFormTest, AnInvalidValueStopsTheLoadingAndTheDialogStillOpens) {
  QDir().mkpath(QFileInfo(SettingsStore().FileName()).path());
  QFile file(SettingsStore().FileName());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Written by hand because the value must have the wrong type: "@Rect(...)" is how QSettings
  // encodes a rectangle, which cannot be read as text. "%20" is its escape for the space in the
  // section name.
  file.write("[Company%20Info]\nName=Acme\nTel=@Rect(1 2 3 4)\nEmail=a@b.c\n");
  file.close();
  // Old texts make three outcomes distinguishable: replaced by a stored value, emptied because the
  // key is missing, or never touched because loading stopped at Tel.
  form.Edit1->setText("old name");
  form.Edit6->setText("old tel");
  form.Edit7->setText("old mail");
  WhileOpen([&] {
    EXPECT_EQ(form.Edit1->text(), "Acme");
    EXPECT_EQ(form.Edit2->text(), "") << "missing: empty";
    EXPECT_EQ(form.Edit6->text(), "old tel");
    EXPECT_EQ(form.Edit7->text(), "old mail") << "not reached";
  });
  EXPECT_EQ(errors, QStringList{"Invalid data type for 'Tel'"});
}

// Save Setup closes the dialog also when the store cannot be written; the
// failure is shown.
TEST_F(SetupFormTest, AFailedSaveIsShownAndTheDialogClosesAllTheSame) {
  ASSERT_TRUE(QDir().mkpath(SettingsStore().FileName()));  // a folder where the file goes
  WhileOpen([&] {
    form.Edit1->setText("Acme");
    form.BitBtn1->click();
    EXPECT_FALSE(form.isVisible());
  });
  QDir(SettingsStore().FileName()).removeRecursively();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // ASSERT and not EXPECT, because errors[0] below needs an entry to exist.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Failed to")) << errors[0].toStdString();
}

// Return has two meanings: the multi-line paragraph box consumes it as a line break, while a
// single-line field lets it pass to the dialog, which presses its default button, Save Setup.
TEST_F(SetupFormTest, EnterInTheParagraphStartsALineAndEnterElsewhereSaves) {
  WhileOpen([&] {
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QTest::keyClicks(form.Memo1, "one");
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::keyClicks(form.Memo1, "two");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Memo1->toPlainText(), "one\ntwo");
    QTest::keyClick(form.Edit8, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible()) << "Enter in a line presses Save Setup";
  });
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The box uses "\n" for a line break, but the store gets "\r\n".
  EXPECT_EQ(Stored(keys::kWebPageSetup, keys::kPageParagraph), "one\r\ntwo");
}

// The dialog opens with the focus in the first field of the page shown,
// whatever had it when it closed (a button here), so what the user types
// goes into that field and Enter saves it.
TEST_F(SetupFormTest, TheFocusIsInTheFirstFieldOfThePageShown) {
  WhileOpen([&] {
    form.BitBtn1->setFocus(Qt::MouseFocusReason);  // as a click leaves it
    form.BitBtn1->click();
  });
  // Checks the starting condition. focusWidget() still names the last focused child when the
  // dialog is closed, whereas hasFocus() would be false for all of them.
  ASSERT_TRUE(qobject_cast<QPushButton*>(form.focusWidget())) << "closed with a button focused";
  const struct {
    QWidget* page;
    QWidget* first;
  } pages[] = {
      {form.TabSheet1, form.Edit1},
      {form.TabSheet2, form.Edit8},
      {form.TabSheet3, form.PageControl1->tabBar()},  // its colour fields take no typing
      {form.TabSheet4, form.Edit17},
      {form.TabSheet5, form.Field1},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page->objectName().toStdString());
    // The page is switched while the dialog is closed, so the opening itself has to find that
    // page's first field.
    form.PageControl1->setCurrentWidget(p.page);
    WhileOpen([&] { EXPECT_EQ(form.focusWidget(), p.first); });
    // Puts the focus on a button again, so the next opening cannot pass by keeping the focus where
    // it was.
    form.BitBtn2->setFocus();
  }

  form.PageControl1->setCurrentWidget(form.TabSheet1);
  WhileOpen([&] {
    // The save at the start of this test stored an empty name, so what is typed here becomes the
    // whole value.
    QTest::keyClicks(form.focusWidget(), "Acme");
    QTest::keyClick(form.focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(form.isVisible()) << "Enter is Save Setup";
  });
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(keys::kCompanyInfo, keys::kName), "Acme");
}

// The limit counts the paragraph as it is stored, where a line break takes two characters, and it
// holds for typing and pasting alike.
TEST_F(SetupFormTest, TheParagraphTakesAtMost255CharactersALineBreakCountingTwo) {
  QTest::keyClicks(form.Memo1, QString(300, 'x'));
  EXPECT_EQ(form.Memo1->toPlainText(), QString(255, 'x'));

  form.ShowStoredValues({});
  // 250 letters and a break counted as two make 252, which leaves room for 3 of the 5 pasted
  // characters: "bcd".
  QTest::keyClicks(form.Memo1, QString(250, 'a'));
  QTest::keyClick(form.Memo1, Qt::Key_Return);
  QGuiApplication::clipboard()->setText("bcdef");
  form.Memo1->paste();
  EXPECT_EQ(form.Memo1->toPlainText(), QString(250, 'a') + "\nbcd") << "cut to fit";
  // In the box the text has 254 characters, 250 + 1 + 3; the stored form has 255 because the break
  // becomes two.
  EXPECT_EQ(ParagraphForStore(form.Memo1->toPlainText()).size(), 255);
  form.Memo1->moveCursor(QTextCursor::Start);
  QTest::keyClicks(form.Memo1, "z");
  EXPECT_EQ(form.Memo1->toPlainText(), QString(250, 'a') + "\nbcd") << "full: typing is refused";
  // Deleting one "a" brings the count to 254, so exactly one "z" fits, in front of the remaining
  // 249.
  QTest::keyClick(form.Memo1, Qt::Key_Delete);
  QTest::keyClicks(form.Memo1, "z");
  EXPECT_EQ(form.Memo1->toPlainText(), "z" + QString(249, 'a') + "\nbcd");

  // A longer stored paragraph is shown whole; it may shrink but not grow.
  SetupValues values;
  values.texts[kParagraphIndex] = QString(300, 'q');
  form.ShowStoredValues(values);
  EXPECT_EQ(form.Memo1->toPlainText().size(), 300);
  form.Memo1->moveCursor(QTextCursor::End);
  // The backspace shows whether "r" was refused: had it been taken, the backspace would remove it
  // and leave 300 characters instead of 299.
  QTest::keyClicks(form.Memo1, "r");
  QTest::keyClick(form.Memo1, Qt::Key_Backspace);
  EXPECT_EQ(form.Memo1->toPlainText(), QString(299, 'q'));
}

// Clicks colour square `index` of the picker once it is open.
void ClickSquareWhenOpen(TColorPickerForm& picker, int index) {
  // Has to be called before the click that opens the picker, as that click blocks until the picker
  // closes. `index` is copied because this function has returned by the time the timer fires;
  // `picker` refers to the caller's object, which is still there.
  QTimer::singleShot(0, &picker, [&picker, index] {
    ASSERT_TRUE(picker.isVisible());
    QTest::mouseClick(picker.ColorGrid1, Qt::LeftButton, {},
                      picker.ColorGrid1->SquareRect(index).center());
  });
}

// A pick travels two ways at once, to the clipboard and to the field belonging to the button that
// opened the picker.
TEST_F(SetupFormTest, PickingAColourPutsItsNameOnTheClipboardAndIntoTheField) {
  EXPECT_EQ(picker.windowTitle(), "Color Picker");
  EXPECT_EQ(picker.size(), QSize(273, 183));
  EXPECT_EQ(picker.ColorGrid1->cursor().shape(), Qt::PointingHandCursor);
  form.Edit9->setText("Black");
  ClickSquareWhenOpen(picker, 13);
  form.Button1->click();
  EXPECT_FALSE(picker.isVisible());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Fuchsia");
  EXPECT_EQ(form.Edit9->text(), "Fuchsia");
  EXPECT_EQ(picker.ColorGrid1->ForegroundIndex(), 13) << "kept for the next opening";

  // Each button fills its own field.
  const std::pair<QPushButton*, QLineEdit*> buttons[] = {{form.Button2, form.Edit10},
                                                         {form.Button4, form.Edit13},
                                                         {form.Button5, form.Edit14},
                                                         {form.Button6, form.Edit15},
                                                         {form.Button7, form.Edit16}};
  // Squares 7 to 11 go to the five buttons in turn, so each field expects a different name and a
  // button wired to the wrong field would show.
  int square = 7;
  for (const auto& [button, field] : buttons) {
    ClickSquareWhenOpen(picker, square++);
    button->click();
  }
  EXPECT_EQ(form.Edit10->text(), "Silver");
  EXPECT_EQ(form.Edit13->text(), "Gray");
  EXPECT_EQ(form.Edit14->text(), "Red");
  EXPECT_EQ(form.Edit15->text(), "Lime");
  EXPECT_EQ(form.Edit16->text(), "Yellow");
  EXPECT_EQ(form.Edit9->text(), "Fuchsia");
}

// Without a pick the clipboard must not be read as one. "Red" is the telling case: it is a valid
// colour name and still may not replace "Navy".
TEST_F(SetupFormTest, ClosingThePickerWithoutAPickLeavesTheFieldWhateverTheClipboardHolds) {
  form.Edit13->setText("Navy");
  for (const char* clipboard : {"abc", "hunter2\nsecond line", "Red"}) {
    QGuiApplication::clipboard()->setText(clipboard);
    QTimer::singleShot(0, &picker, [this] { picker.close(); });
    form.Button4->click();
    EXPECT_EQ(form.Edit13->text(), "Navy") << clipboard;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), clipboard);
  }
}

TEST_F(SetupFormTest, APickTakesTheClipboardOnlyWhileItNamesAColour) {
  // Another program replaces the picker's name on the clipboard before the
  // dialog takes it.
  QString replacement;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Reacts to "Fuchsia" alone, so the change it makes itself does not trigger it again. With
  // `form` as context the connection ends together with the fixture.
  QObject::connect(clipboard, &QClipboard::dataChanged, &form, [&] {
    if (clipboard->text() == "Fuchsia") clipboard->setText(replacement);
  });
  // Text that names no colour, or no text, leaves "Navy" in place. A hex value is taken without
  // its line break, and a colour name the picker does not offer is accepted too.
  const struct {
    const char* clipboard;
    const char* field;
  } cases[] = {
      {"hunter2\nsecond line", "Navy"},
      {"", "Navy"},
      {"#1A2B3C\n", "#1A2B3C"},
      {"cornflowerblue", "cornflowerblue"},
  };
  for (const auto& c : cases) {
    form.Edit9->setText("Navy");
    replacement = c.clipboard;
    // Square 13 is Fuchsia, the name the handler above waits for; another square would leave the
    // clipboard unreplaced.
    ClickSquareWhenOpen(picker, 13);
    form.Button1->click();
    EXPECT_EQ(clipboard->text(), c.clipboard) << "the other program's text";
    EXPECT_EQ(form.Edit9->text(), c.field) << c.clipboard;
  }
}

TEST_F(SetupFormTest, TheHelpWindowTakesInputBesideTheModalDialogAndOutlivesIt) {
  QWidget other;  // a window that was open when the dialog opened
  other.show();
  QPushButton* otherButton = new QPushButton("x", &other);
  // A child added to a window that is already showing stays hidden until it is shown itself, and a
  // hidden button would get no click.
  otherButton->show();
  int otherClicks = 0;
  QObject::connect(otherButton, &QPushButton::clicked, [&] { ++otherClicks; });

  WhileOpen([&] {
    form.PageControl1->setCurrentWidget(form.TabSheet5);
    ClickThroughWindow(form.BitBtn3);
    ASSERT_TRUE(help.isVisible());
    // Sent through the window because otherButton->click() would reach the button directly and
    // pass by the modal block that is being tested.
    ClickThroughWindow(otherButton);
    EXPECT_EQ(otherClicks, 0) << "the modal dialog blocks the other windows";
    ClickThroughWindow(help.BitBtn1);
    EXPECT_FALSE(help.isVisible()) << "the help window's OK works while Setup is modal";
    // Opens the help again so that it is showing when Cancel closes the dialog; the check after
    // WhileOpen depends on that.
    form.BitBtn3->click();
    EXPECT_TRUE(help.isVisible());
    form.BitBtn2->click();
  });
  EXPECT_TRUE(help.isVisible()) << "the help window stays open after the dialog closes";
  help.BitBtn1->click();
  EXPECT_FALSE(help.isVisible());
}

TEST(HelpForm, HoldsTheHelpTextLineByLine) {
  // Compared character by character, including indentation and trailing spaces, so a change to the
  // help text has to be made here as well.
  const char* const lines[] = {
      "The Setup window lets you create a catalog database file that will be used for ",
      "creating your online catalog.",
      "",
      "The database can contain anywhere from 1 to 5 fields in each record.",
      "",
      "There are two parts to creating a database:",
      "",
      "1) Create the \"Table Headings\" which will be headings displayed in your ",
      "    online html table. This information is stored in the Registry along with the ",
      "    other information you've created for \"Company Info\", \"Web Page Setup\",",
      "    \"Table Setup\" and \"Site Setup\". These table headings can be in upper ",
      "    and lower case and can contain spaces between words.",
      "",
      "2) Create the actual \"catalog.dbf\" file. To create the dbf file, you need to",
      "    describe the fields within the database file. All fields are stored as character",
      "    fields. You need to assign a Field Name to each field in the database. ",
      "    Each field name can be up to 8 characters in length and cannot contain",
      "    any spaces. They are stored in upper case, regardless how you enter them",
      "    here and will be displayed when you are editing your database as column",
      "    headings. Each field in the databae needs to be assigned a \"Field Width\".",
      "   This can contain a number not to exceed \"255\". ",
      "",
      "Steps for Creating the Database:",
      "",
      "1) Fill in the Table Headings for each field you want in the database as described",
      "    above.",
      "",
      "2) Assign a Field Width for each field in the database.",
      "",
      "3) Assign a DBF field name as described above for each field.",
      "",
      "4) Click \"Create New Database\" button to create the database.",
      "",
      "5) Click the \"Save Setup\" button to record the Table Headings.",
      "",
      "TAKE NOTE:",
      "",
      "If you already have created a database file, clicking on the \"Create New Database\"",
      "button will overwrite your database file (catalog.dbf) and erase any data it ",
      "contains. So be careful! Only use this button if you are indeed creating a ",
      "new database for the first time or you find you need to change fields in an ",
      "existing database file.",
      "",
      "Changing Table Headings DOES NOT eliminate existing data in your database ",
      "file. It simply changes the headings that will be created in your HTM file's table ",
      "listing. You should not have more Table Headings than you have actual fields",
      "in the DBF file! Clicking the \"Save Setup\" button saves any changes made ",
      "in all the various pages of the Setup window including these Table Heading ",
      "changes.",
  };
  THelpForm help;
  EXPECT_EQ(help.windowTitle(), "Help on Database Creation");
  EXPECT_EQ(help.size(), QSize(476, 400));
  EXPECT_TRUE(help.Memo1->isReadOnly());
  // pixelSize() returns -1 for a font set in points, so this also checks that the size is given in
  // pixels and does not vary with the screen's resolution.
  EXPECT_EQ(help.Memo1->font().pixelSize(), 11);
  EXPECT_EQ(help.Memo1->font().family(), "Arial");
  EXPECT_EQ(help.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(help.BitBtn1->text(), "OK");
  const QTextDocument* document = help.Memo1->document();
  // Each line is one text block, however the window wraps it. The count is asserted first because
  // the loop runs over the document's blocks and would read past the end of `lines` if there were
  // more.
  ASSERT_EQ(document->blockCount(), static_cast<int>(std::size(lines)));
  for (int i = 0; i < document->blockCount(); ++i) {
    EXPECT_EQ(document->findBlockByNumber(i).text(), lines[i]) << "line " << i + 1;
  }
}

}  // namespace
}  // namespace wareloom
