/*
 * Moves the Setup dialog's values between a SetupValues and a storage interface, and converts
 * stored or typed text into the form each side needs. Load and save walk one table of setting
 * names by index and treat two positions apart: the password has its own calls, and the site's
 * choices come just before the first heading. StoreSetupStorage puts the settings store and the
 * vault behind that interface. The free functions keep no state. FieldListRefusal repeats the
 * row-skipping rule of FieldLines, so the two must change together.
 */
#include "settings/setup_values.h"

#include "engine/access/create_vestrel_dataset.h"
#include "platform/utf8.h"
#include "settings/settings_keys.h"

namespace wareloom {

StoreSetupStorage::StoreSetupStorage(const QString& storeFolder, const QString& keyFile,
                                     const QString& machineIdFile)
    : store_(storeFolder), vault_(keyFile, machineIdFile) {}

QString StoreSetupStorage::ReadText(const char* section, const char* key) {
  // The empty default makes a missing setting read as empty text, which ChoiceIsOn takes as off
  // and TableCodePageOf as 437.
  return store_.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QString());
}

QString StoreSetupStorage::ReadPassword() {
  // Cleared first, so that the reason for an earlier failure does not outlive a later read that
  // succeeds.
  passwordProblem_.clear();
  return vault_.ReadRemotePassword(store_, &passwordProblem_);
}

void StoreSetupStorage::WriteText(const char* section, const char* key, const QString& value) {
  store_.WriteString(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void StoreSetupStorage::WritePassword(const QString& clear) {
  vault_.WriteRemotePassword(store_, clear);
}

void StoreSetupStorage::WriteInteger(const char* section, const char* key, int value) {
  store_.WriteInteger(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void LoadSetupValues(SetupStorage& storage, SetupValues& values) {
  SetupTexts& texts = values.texts;
  // The index picks both the text and its entry in kTextSettings, so the two must keep the same
  // order.
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    const keys::SettingName& name = keys::kTextSettings[i];
    // Index 20 follows the password at 19, so the three site values are read after the site's
    // texts and before the headings.
    if (i == kFirstHeadingIndex) {
      values.passiveMode = ChoiceIsOn(storage.ReadText(keys::kSiteSetup, keys::kPassiveMode));
      values.useTls = ChoiceIsOn(storage.ReadText(keys::kSiteSetup, keys::kUseTls));
      values.trustedCertificate = storage.ReadText(keys::kSiteSetup, keys::kTrustedCertificate);
    }
    texts[i] =
        i == kPasswordIndex ? storage.ReadPassword() : storage.ReadText(name.section, name.key);
  }
  values.codePage = TableCodePageOf(storage.ReadText(keys::kDatabase, keys::kCodePage));
}

void SaveSetupValues(SetupStorage& storage, const SetupValues& values) {
  const SetupTexts& texts = values.texts;
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    const keys::SettingName& name = keys::kTextSettings[i];
    if (i == kFirstHeadingIndex) {
      auto choice = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
      storage.WriteText(keys::kSiteSetup, keys::kPassiveMode, choice(values.passiveMode));
      storage.WriteText(keys::kSiteSetup, keys::kUseTls, choice(values.useTls));
      storage.WriteText(keys::kSiteSetup, keys::kTrustedCertificate, values.trustedCertificate);
    }
    // WriteText here would put the clear password into the settings.
    if (i == kPasswordIndex) {
      storage.WritePassword(texts[i]);
    } else {
      storage.WriteText(name.section, name.key, texts[i]);
    }
  }
  // The headings are texts 20 to 24. "Columns" is worked out from them at each save, and
  // LoadSetupValues does not read it back.
  std::array<QString, 5> headings;
  for (int i = 0; i < 5; ++i) headings[i] = texts[kFirstHeadingIndex + i];
  storage.WriteInteger(keys::kDatabase, keys::kColumns, ColumnsFor(headings));
  storage.WriteInteger(keys::kDatabase, keys::kCodePage, values.codePage);
}

int TableCodePageOf(const QString& stored) {
  bool number = false;
  // Base 10 only, with surrounding spaces dropped: " 1252 " gives 1252, while "cp1252" leaves
  // number false.
  const int page = stored.trimmed().toInt(&number);
  for (const TableCodePageChoice& choice : kTableCodePages) {
    if (number && choice.page == page) return page;
  }
  // The first entry is the default, so reordering kTableCodePages would change it.
  return kTableCodePages[0].page;
}

StoredChoice ReadStoredChoice(const QString& stored) {
  // The text is compared untrimmed, so " 1" matches no word and ends as not recognised.
  for (const char* on : {"1", "true", "yes", "on"}) {
    if (stored.compare(QLatin1String(on), Qt::CaseInsensitive) == 0) return StoredChoice::kOn;
  }
  if (stored.isEmpty()) return StoredChoice::kOff;
  for (const char* off : {"0", "false", "no", "off"}) {
    if (stored.compare(QLatin1String(off), Qt::CaseInsensitive) == 0) return StoredChoice::kOff;
  }
  return StoredChoice::kNotRecognised;
}

bool ChoiceIsOn(const QString& stored) { return ReadStoredChoice(stored) == StoredChoice::kOn; }

QString ParagraphForDisplay(const QString& stored) {
  QString shown = stored;
  // CR LF must go first: replacing single CRs first would turn each CR LF into two line breaks.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QString ParagraphForStore(const QString& shown) {
  QString stored = shown;
  // Expects the display form. Text that already held CR LF would come out with CR CR LF.
  stored.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return stored;
}

QStringList FieldLines(const std::array<QString, 5>& dbfNames,
                       const std::array<QString, 5>& widths) {
  QStringList lines;
  for (size_t row = 0; row < dbfNames.size(); ++row) {
    if (dbfNames[row].isEmpty()) continue;
    lines << dbfNames[row] + QLatin1String(";C;") + widths[row] + QLatin1String(";0");
  }
  return lines;
}

QString FieldListRefusal(const vestrel::FieldListCheck& check,
                         const std::array<QString, 5>& dbfNames,
                         const std::array<QString, 5>& widths) {
  const QString refused = QLatin1String(vestrel::kFieldListInvalid);
  // Handled before the row lookup, since an empty list has no line to point to.
  if (check.fault == vestrel::FieldFault::kEmptyList) {
    return refused + QLatin1String(": no row has a DBF Field Name.");
  }
  // FieldLines makes one line for each row with a name, in row order.
  auto rowOf = [&dbfNames](size_t line) {
    size_t lines = 0;
    for (size_t row = 0; row < dbfNames.size(); ++row) {
      if (dbfNames[row].isEmpty()) continue;
      if (lines++ == line) return static_cast<int>(row);
    }
    return -1;
  };
  const int row = rowOf(check.line);
  // Without a matching row the general refusal is given, and the arrays are not indexed with -1.
  if (row < 0) return refused;
  QString text = QStringLiteral("%1: row %2 (name \"%3\", width \"%4\").")
                     .arg(refused)
                     .arg(row + 1)
                     .arg(dbfNames[row], widths[row]);
  // A semicolon in a name or width breaks the line apart, whatever the
  // component then finds at fault.
  if (dbfNames[row].contains(u';') || widths[row].contains(u';')) {
    return text + QLatin1String(" A name or width cannot hold a semicolon.");
  }
  switch (check.fault) {
    case vestrel::FieldFault::kName:
      return text + QLatin1String(" The DBF Field Name is blank.");
    case vestrel::FieldFault::kWidth:
      return text + QLatin1String(" The width must be a whole number from 1 to 255.");
    case vestrel::FieldFault::kDuplicateName: {
      // The earlier fault position is also a line number and needs the same mapping to a row.
      const int earlier = rowOf(check.earlier);
      if (earlier < 0) break;
      return text + QStringLiteral(" Row %1 has the same DBF Field Name.").arg(earlier + 1);
    }
    default:
      break;
  }
  return text;
}

QString CreatedMessage(const vestrel::TableBackup& backup) {
  QString text = QStringLiteral("catalog.dbf has been created");
  auto name = [](const std::string& path) {
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole text.
    return QString::fromStdString(path.substr(path.rfind('/') + 1));
  };
  if (!backup.table.empty()) {
    text += QStringLiteral("; the old table is kept as %1").arg(name(backup.table));
    if (!backup.memo.empty()) {
      text += QStringLiteral(" and its memo file as %1").arg(name(backup.memo));
    }
  }
  return text;
}

QString ErrorText(const std::exception& error) {
  return QString::fromStdString(platform::MessageAsUtf8(error.what()));
}

}  // namespace wareloom
