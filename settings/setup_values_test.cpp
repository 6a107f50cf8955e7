/*
 * Tests the rules behind the Setup dialog without any widgets. Call order and failures are checked
 * against a fake storage that logs each call and can throw at a chosen one, while sealing and the
 * round trip use the real store and vault in a temporary folder. Texts numbered v1 to v25 show
 * which index a value came from, and whether a load replaced it. The remaining tests compare the
 * text functions with given inputs and results.
 */
#include "settings/setup_values.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <stdexcept>
#include <vector>

#include "settings/settings_keys.h"

namespace wareloom {
namespace {

// Records every call in order; the read or write numbered `failAt` (from 0)
// throws as the store does.
class RecordingStorage final : public SetupStorage {
 public:
  // Holds completed calls only, because a failing call throws before it is added.
  std::vector<QString> calls;
  // The default of -1 equals no call number, so nothing fails unless a test sets it.
  int failAt = -1;

  QString ReadText(const char* section, const char* key) override {
    Note(QStringLiteral("read %1/%2").arg(section, key));
    // The answer names its key, so a test can tell which setting filled a field: "Field5" gives
    // "stored Field5".
    return QStringLiteral("stored %1").arg(key);
  }
  QString ReadPassword() override {
    Note(QStringLiteral("read password"));
    return QStringLiteral("stored password");
  }
  void WriteText(const char* section, const char* key, const QString& value) override {
    Note(QStringLiteral("write %1/%2=%3").arg(section, key, value));
  }
  void WritePassword(const QString& clear) override {
    Note(QStringLiteral("write password=%1").arg(clear));
  }
  void WriteInteger(const char* section, const char* key, int value) override {
    Note(QStringLiteral("write integer %1/%2=%3").arg(section, key).arg(value));
  }

 private:
  void Note(const QString& call) {
    // The size before the push is the current call's number. With failAt at 5, calls 0 to 4 are
    // logged and the sixth throws; as the log then stops growing, further calls would throw too.
    if (static_cast<int>(calls.size()) == failAt) {
      throw ERegistryException(QStringLiteral("Failed to set data for 'x'"));
    }
    calls.push_back(call);
  }
};

SetupValues Numbered() {
  SetupValues values;
  // Names count from 1 and indexes from 0, so the password at index 19 is v20 and the first
  // heading is v21.
  for (int i = 0; i < 25; ++i) values.texts[i] = QStringLiteral("v%1").arg(i + 1);
  return values;
}

TEST(SetupValues, SaveWritesTheTwentyFiveValuesInOrderThenColumns) {
  SetupValues values = Numbered();
  SetupTexts& texts = values.texts;
  texts[kFirstHeadingIndex + 1] = "";  // headings 1 and 3 only
  texts[kFirstHeadingIndex + 3] = "";
  texts[kFirstHeadingIndex + 4] = "";
  values.useTls = true;
  values.trustedCertificate = "/etc/ssl/site.pem";
  RecordingStorage storage;
  SaveSetupValues(storage, values);

  std::vector<QString> expected;
  for (int i = 0; i < 25; ++i) {
    const keys::SettingName& name = keys::kTextSettings[i];
    if (i == kFirstHeadingIndex) {  // the site's choices follow the site's texts
      expected.push_back("write Site Setup/passive mode=0");
      expected.push_back("write Site Setup/use TLS=1");
      expected.push_back("write Site Setup/trusted certificate=/etc/ssl/site.pem");
    }
    expected.push_back(
        i == kPasswordIndex
            ? QStringLiteral("write password=v20")
            : QStringLiteral("write %1/%2=%3").arg(name.section, name.key, texts[i]));
  }
  // Only headings 1 and 3 are filled, yet 3 is expected: the position of the last filled heading,
  // not the number of filled ones.
  expected.push_back("write integer Database/Columns=3");
  expected.push_back("write integer Database/code page=437");
  EXPECT_EQ(storage.calls, expected);
  EXPECT_EQ(storage.calls[0], "write Company Info/Name=v1");
  // The three site choices shift the headings by three, so call 24 is text 21, the second heading.
  EXPECT_EQ(storage.calls[24], "write Database/Field2=") << "an empty heading is written empty";

  // With no heading at all, "Columns" must still be written, as 0.
  SetupValues none = Numbered();
  for (int i = 0; i < 5; ++i) none.texts[kFirstHeadingIndex + i].clear();
  none.codePage = 1252;
  RecordingStorage empty;
  SaveSetupValues(empty, none);
  // The last call but one, since the code page is written after "Columns".
  EXPECT_EQ(empty.calls.end()[-2], "write integer Database/Columns=0");
  EXPECT_EQ(empty.calls.back(), "write integer Database/code page=1252");
}

TEST(SetupValues, AFailedWriteStopsTheSaveAndKeepsWhatWasWritten) {
  RecordingStorage storage;
  // Calls 0 to 11 succeed and write texts 0 to 11. The site's choices come later, at index 20, so
  // call numbers and text indexes still agree here, and the last write kept is the paragraph, v12.
  storage.failAt = 12;
  EXPECT_THROW(SaveSetupValues(storage, Numbered()), ERegistryException);
  ASSERT_EQ(storage.calls.size(), 12u);
  EXPECT_EQ(storage.calls.back(), "write Web Page Setup/pageparagraph=v12");
}

TEST(SetupValues, LoadReadsInOrderAndAFailureLeavesTheRestAsTheyWere) {
  RecordingStorage storage;
  // Filled beforehand, so that the checks show the load replacing old values and not just filling
  // empty ones.
  SetupValues values = Numbered();
  LoadSetupValues(storage, values);
  std::vector<QString> expected;
  for (int i = 0; i < 25; ++i) {
    const keys::SettingName& name = keys::kTextSettings[i];
    if (i == kFirstHeadingIndex) {
      expected.push_back("read Site Setup/passive mode");
      expected.push_back("read Site Setup/use TLS");
      expected.push_back("read Site Setup/trusted certificate");
    }
    expected.push_back(i == kPasswordIndex
                           ? QStringLiteral("read password")
                           : QStringLiteral("read %1/%2").arg(name.section, name.key));
  }
  // The code page is the last read. "Columns" is not expected among the reads, as it is derived at
  // each save.
  expected.push_back("read Database/code page");
  EXPECT_EQ(storage.calls, expected);
  EXPECT_EQ(values.texts[kPasswordIndex], "stored password");
  EXPECT_EQ(values.texts[24], "stored Field5");
  EXPECT_FALSE(values.passiveMode) << "\"stored passive mode\" is not on";
  EXPECT_EQ(values.trustedCertificate, "stored trusted certificate");
  EXPECT_EQ(values.codePage, 437) << "\"stored code page\" names no page";

  RecordingStorage failing;
  // Fails the read of text 5, so texts 0 to 4 are new and the rest keep their old values.
  failing.failAt = 5;
  SetupValues partly = Numbered();
  EXPECT_THROW(LoadSetupValues(failing, partly), ERegistryException);
  EXPECT_EQ(partly.texts[4], "stored Pcode") << "loaded before the failure";
  EXPECT_EQ(partly.texts[5], "v6") << "not loaded: keeps its old text";
  EXPECT_EQ(partly.texts[24], "v25");
}

TEST(SetupValues, TheCodePageIs437UnlessItNamesAnOfferedPage) {
  // 850 is a valid number but not an offered page, and 0x4E4 is 1252 in hexadecimal, which the
  // decimal conversion refuses. Both fall back to 437.
  const struct {
    const char* stored;
    int page;
  } cases[] = {{"1252", 1252}, {" 1252 ", 1252}, {"437", 437},  {"", 437},
               {"850", 437},   {"cp1252", 437},  {"0x4E4", 437}};
  for (const auto& c : cases) EXPECT_EQ(TableCodePageOf(c.stored), c.page) << c.stored;
}

TEST(SetupValues, ChoicesAreOnOnlyWhenStoredSo) {
  for (const char* on : {"1", "true", "YES", "On"}) EXPECT_TRUE(ChoiceIsOn(on)) << on;
  // " 1" and "2" are not recognised rather than off, but ChoiceIsOn has two answers and counts
  // them as off.
  for (const char* off : {"", "0", "false", "no", " 1", "2"}) EXPECT_FALSE(ChoiceIsOn(off)) << off;
}

// Checks the distinction that ChoiceIsOn drops. Spaces count, so " 1" and "0 " are not recognised,
// while letter case does not.
TEST(SetupValues, StoredChoiceReadsOnOffOrNotRecognised) {
  struct Case {
    const char* stored;
    StoredChoice choice;
  };
  const Case cases[] = {
      {"1", StoredChoice::kOn},
      {"TRUE", StoredChoice::kOn},
      {"yes", StoredChoice::kOn},
      {"On", StoredChoice::kOn},
      {"", StoredChoice::kOff},
      {"0", StoredChoice::kOff},
      {"False", StoredChoice::kOff},
      {"NO", StoredChoice::kOff},
      {"off", StoredChoice::kOff},
      {"y", StoredChoice::kNotRecognised},
      {"enabled", StoredChoice::kNotRecognised},
      {"2", StoredChoice::kNotRecognised},
      {" 1", StoredChoice::kNotRecognised},
      {"0 ", StoredChoice::kNotRecognised},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadStoredChoice(c.stored), c.choice) << "'" << c.stored << "'";
}

// Through the real store and vault: what was saved loads back, the password
// is never in the file in the clear, and an unreadable sealed password loads
// as empty text with the reason.
TEST(SetupValues, RealStoreRoundTripKeepsThePasswordSealed) {
  QTemporaryDir dir;
  const QString key = dir.filePath("data/vault.key");
  const QString machine = dir.filePath("machine-id");
  {  // a user who never set the site's choices has them off
    // Each value starts as the opposite of its default, so the checks pass only if loading from a
    // store with nothing saved resets it.
    SetupValues unset = Numbered();
    unset.passiveMode = unset.useTls = true;
    unset.trustedCertificate = "x";
    unset.codePage = 1252;
    StoreSetupStorage storage(dir.filePath("config"), key, machine);
    LoadSetupValues(storage, unset);
    EXPECT_FALSE(unset.passiveMode);
    EXPECT_FALSE(unset.useTls);
    EXPECT_EQ(unset.trustedCertificate, "");
    EXPECT_EQ(unset.codePage, 437);
  }
  SetupValues values = Numbered();
  SetupTexts& texts = values.texts;
  texts[kParagraphIndex] = "line one\r\nline two";
  texts[kPasswordIndex] = "s3cret pass";
  values.passiveMode = true;
  values.trustedCertificate = "/home/u/site.pem";
  values.codePage = 1252;
  {
    StoreSetupStorage storage(dir.filePath("config"), key, machine);
    SaveSetupValues(storage, values);
  }
  QFile file(dir.filePath("config/WareloomStandard.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("s3cret")) << "the password is stored sealed";
  // Reads the setting through a plain store, past the vault, to see the text as it is stored.
  EXPECT_TRUE(
      PasswordVault::IsSealed(SettingsStore(dir.filePath("config"))
                                  .ReadString(keys::kSiteSetup, keys::kRemotePassword, "")));

  SetupValues loaded;
  // A new object on the same folder, key file and machine id file, so the values must come from
  // what was saved.
  StoreSetupStorage storage(dir.filePath("config"), key, machine);
  LoadSetupValues(storage, loaded);
  EXPECT_EQ(loaded.texts, texts);
  EXPECT_TRUE(loaded.passiveMode);
  EXPECT_FALSE(loaded.useTls);
  EXPECT_EQ(loaded.trustedCertificate, "/home/u/site.pem");
  EXPECT_EQ(loaded.codePage, 1252);
  EXPECT_TRUE(storage.PasswordProblem().isEmpty());
  // The default of -1 would show up if "Columns" were missing. All five headings are filled, hence
  // 5.
  EXPECT_EQ(SettingsStore(dir.filePath("config")).ReadInteger(keys::kDatabase, keys::kColumns, -1),
            5);

  // Without its key file the vault cannot open the sealed password. The load must not throw for
  // that: the password turns empty and PasswordProblem gives the reason.
  ASSERT_TRUE(QFile::remove(key));
  StoreSetupStorage keyless(dir.filePath("config"), key, machine);
  SetupValues again = Numbered();
  LoadSetupValues(keyless, again);
  EXPECT_EQ(again.texts[kPasswordIndex], "");
  EXPECT_FALSE(keyless.PasswordProblem().isEmpty());
  EXPECT_EQ(again.texts[kFirstHeadingIndex], "v21") << "the fields after the password still load";
}

TEST(SetupValues, ParagraphLineBreaksAreCrLfWhenStored) {
  EXPECT_EQ(ParagraphForStore("one\ntwo\n"), "one\r\ntwo\r\n");
  EXPECT_EQ(ParagraphForDisplay("one\r\ntwo\r\n"), "one\ntwo\n");
  EXPECT_EQ(ParagraphForDisplay("one\rtwo"), "one\ntwo") << "a bare CR is a line break too";
  // The empty line between a and b must survive the trip, which fails if a CR LF is ever counted
  // as two breaks.
  EXPECT_EQ(ParagraphForStore(ParagraphForDisplay("a\r\n\r\nb")), "a\r\n\r\nb");
}

TEST(FieldLines, OneLinePerNamedRowAsTyped) {
  struct Case {
    std::array<QString, 5> names;
    std::array<QString, 5> widths;
    QStringList lines;
  } cases[] = {
      {{"ITEM", "", "PRICE", "", ""}, {"20", "7", "10", "", ""}, {"ITEM;C;20;0", "PRICE;C;10;0"}},
      {{"", "", "", "", ""}, {"1", "2", "3", "4", "5"}, {}},
      // Nothing trimmed or checked: the creation component judges the lines.
      {{" a b", "", "", "", "LONGERNAME12"},
       {"ten", "", "", "", " 5"},
       {" a b;C;ten;0", "LONGERNAME12;C; 5;0"}},
      {{"x", "", "", "", ""}, {"", "", "", "", ""}, {"x;C;;0"}},
  };
  // The joined expected lines are printed on a failure, to show which case it was.
  for (const Case& c : cases) {
    EXPECT_EQ(FieldLines(c.names, c.widths), c.lines) << c.lines.join('|').toStdString();
  }
}

TEST(CreatedMessage, SaysWhereTheOldTableIsKept) {
  // Both paths start empty, which stands for no table having been replaced, so the message has no
  // second part.
  vestrel::TableBackup backup;
  EXPECT_EQ(CreatedMessage(backup), "catalog.dbf has been created");
  backup.table = "/home/u/.local/share/wareloom/catalog.bak";
  EXPECT_EQ(CreatedMessage(backup),
            "catalog.dbf has been created; the old table is kept as catalog.bak");
  // The memo is named only along with a table, so it is added to the backup that already has one.
  backup.memo = "/home/u/.local/share/wareloom/catalog.tbk";
  EXPECT_EQ(CreatedMessage(backup),
            "catalog.dbf has been created; the old table is kept as catalog.bak and its memo "
            "file as catalog.tbk");
}

TEST(ErrorText, EngineBytesAreUtf8OrWindows1252) {
  // The bytes C3 A9 are valid UTF-8 for one accented letter.
  EXPECT_EQ(ErrorText(std::runtime_error("Cannot find file /tmp/caf\xc3\xa9.dbf")),
            QString::fromUtf8("Cannot find file /tmp/caf\xc3\xa9.dbf"));
  // A lone E9 at the end is not valid UTF-8, so it is read as Windows-1252 and gives the same
  // letter.
  EXPECT_EQ(ErrorText(std::runtime_error("caf\xe9")), QString::fromUtf8("caf\xc3\xa9"));
}

}  // namespace
}  // namespace wareloom
