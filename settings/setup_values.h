// What the Setup dialog does apart from its widgets: the twenty-five stored
// texts in load and save order, loading and saving them (the password sealed,
// "Columns" derived), the paragraph's line breaks, and the field lines from
// which the product table is created. No widgets here, so tests drive each
// rule directly. User-interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <exception>
#include <memory>

#include "engine/access/field_lines.h"
#include "engine/dbf/table_backup.h"
#include "settings/password_vault.h"
#include "settings/settings_store.h"

namespace wareloom {

// The stored texts of the dialog in load and save order (keys::kTextSettings):
// Company Info, Web Page Setup, Table Setup, Site Setup, then the five
// headings. The paragraph is held as stored, with CR LF between its lines.
using SetupTexts = std::array<QString, 25>;

inline constexpr int kParagraphIndex = 11;
inline constexpr int kPasswordIndex = 19;
inline constexpr int kFirstHeadingIndex = 20;

// What loading and saving need of the settings: reading text with empty text
// as the default, writing text and integers, and the password, which is read
// and written only sealed. One object per command.
class SetupStorage {
 public:
  virtual ~SetupStorage() = default;
  virtual QString ReadText(const char* section, const char* key) = 0;
  virtual QString ReadPassword() = 0;
  virtual void WriteText(const char* section, const char* key, const QString& value) = 0;
  virtual void WritePassword(const QString& clear) = 0;
  virtual void WriteInteger(const char* section, const char* key, int value) = 0;
};

// The user's settings store and password vault, opened for one command.
class StoreSetupStorage final : public SetupStorage {
 public:
  StoreSetupStorage() = default;
  // The store in `storeFolder` and the vault on `keyFile` (tests).
  StoreSetupStorage(const QString& storeFolder, const QString& keyFile,
                    const QString& machineIdFile);

  QString ReadText(const char* section, const char* key) override;
  // A sealed password that cannot be opened reads as empty text, so that the
  // user can type it again; PasswordProblem() then says why.
  QString ReadPassword() override;
  void WriteText(const char* section, const char* key, const QString& value) override;
  void WritePassword(const QString& clear) override;
  void WriteInteger(const char* section, const char* key, int value) override;

  const QString& PasswordProblem() const { return passwordProblem_; }

 private:
  SettingsStore store_;
  PasswordVault vault_;
  QString passwordProblem_;
};

// The code pages Create New Database offers for the product table, in the
// order of the Database Setup page's choice, with the text it shows.
struct TableCodePageChoice {
  int page;
  const char* text;
};
inline constexpr TableCodePageChoice kTableCodePages[] = {
    {437, "DOS (437)"},
    {1252, "Windows Western (1252)"},
};

// The page a stored "code page" setting chooses: one of kTableCodePages,
// 437 when the text is empty or names none of them.
int TableCodePageOf(const QString& stored);

// Everything the dialog loads and saves: the twenty-five texts, the
// upload's opt-in choices of the Site Setup page, which are off (and the
// certificate file empty) for a user who never set them, and the code page
// of a new product table.
struct SetupValues {
  SetupTexts texts;
  bool passiveMode = false;
  bool useTls = false;
  QString trustedCertificate;  // a PEM file; empty for none
  int codePage = 437;          // one of kTableCodePages
};

// Reads the values in order, each replacing what `values` held: the twenty
// of Company Info, Web Page Setup, Table Setup and Site Setup, the site's
// three opt-in values, the five headings, then the code page. A failing read throws; the
// values read before it are then already in `values` and the rest keep what
// they held.
void LoadSetupValues(SetupStorage& storage, SetupValues& values);

// Writes the values in the same order (the password sealed, a choice as "1"
// or "0"), with "Columns" derived from the headings before the code page. A failing write throws;
// the values written before it stay written.
void SaveSetupValues(SetupStorage& storage, const SetupValues& values);

// A stored choice read three ways, in any case: on ("1", "true", "yes",
// "on"), off (empty text, which a missing setting gives, "0", "false", "no",
// "off"), or not recognised (anything else, such as "y", "enabled", "2" or
// " 1").
enum class StoredChoice { kOff, kOn, kNotRecognised };
StoredChoice ReadStoredChoice(const QString& stored);

// Whether a stored choice is on (ReadStoredChoice gives on); anything else
// counts as off, and the Setup dialog shows it unticked. The upload reads its
// opt-in settings three ways instead: a value it does not recognise must not
// count as off, since off would send the password in the clear.
bool ChoiceIsOn(const QString& stored);

// The paragraph as the box shows it (one '\n' per line break) and as it is
// stored (CR LF per line break).
QString ParagraphForDisplay(const QString& stored);
QString ParagraphForStore(const QString& shown);

// One field line name;C;width;0 for each row whose DBF field name is not
// empty, in row order; name and width as typed.
QStringList FieldLines(const std::array<QString, 5>& dbfNames,
                       const std::array<QString, 5>& widths);

// The creation component's refusal of the lines FieldLines made, in words
// that lead the user to the row of the Database Setup page at fault:
// "Field list is invalid: row 3 (name "PRICE", width "0"). The width must be
// a whole number from 1 to 255."
QString FieldListRefusal(const vestrel::FieldListCheck& check,
                         const std::array<QString, 5>& dbfNames,
                         const std::array<QString, 5>& widths);

// What Create New Database says when it has made the table: "catalog.dbf has
// been created", and, when it replaced a table, where the old one is kept
// ("; the old table is kept as catalog.bak").
QString CreatedMessage(const vestrel::TableBackup& backup);

// The text of an exception for the user. Engine messages are 8-bit: valid
// UTF-8 is read as UTF-8, anything else as Windows-1252.
QString ErrorText(const std::exception& error);

}  // namespace wareloom
