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
  std::vector<QString> calls;
  int failAt = -1;

  QString ReadText(const char* section, const char* key) override {
    Note(QStringLiteral("read %1/%2").arg(section, key));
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
    if (static_cast<int>(calls.size()) == failAt) {
      throw ERegistryException(QStringLiteral("Failed to set data for 'x'"));
    }
    calls.push_back(call);
  }
};

SetupTexts Numbered() {
  SetupTexts texts;
  for (int i = 0; i < 25; ++i) texts[i] = QStringLiteral("v%1").arg(i + 1);
  return texts;
}

TEST(SetupTexts, SaveWritesTheTwentyFiveValuesInOrderThenColumns) {
  SetupTexts texts = Numbered();
  texts[kFirstHeadingIndex + 1] = "";  // headings 1 and 3 only
  texts[kFirstHeadingIndex + 3] = "";
  texts[kFirstHeadingIndex + 4] = "";
  RecordingStorage storage;
  SaveSetupTexts(storage, texts);

  std::vector<QString> expected;
  for (int i = 0; i < 25; ++i) {
    const keys::SettingName& name = keys::kTextSettings[i];
    expected.push_back(
        i == kPasswordIndex
            ? QStringLiteral("write password=v20")
            : QStringLiteral("write %1/%2=%3").arg(name.section, name.key, texts[i]));
  }
  expected.push_back("write integer Database/Columns=3");
  EXPECT_EQ(storage.calls, expected);
  EXPECT_EQ(storage.calls[0], "write Company Info/Name=v1");
  EXPECT_EQ(storage.calls[21], "write Database/Field2=") << "an empty heading is written empty";

  SetupTexts none = Numbered();
  for (int i = 0; i < 5; ++i) none[kFirstHeadingIndex + i].clear();
  RecordingStorage empty;
  SaveSetupTexts(empty, none);
  EXPECT_EQ(empty.calls.back(), "write integer Database/Columns=0");
}

TEST(SetupTexts, AFailedWriteStopsTheSaveAndKeepsWhatWasWritten) {
  RecordingStorage storage;
  storage.failAt = 12;
  EXPECT_THROW(SaveSetupTexts(storage, Numbered()), ERegistryException);
  ASSERT_EQ(storage.calls.size(), 12u);
  EXPECT_EQ(storage.calls.back(), "write Web Page Setup/pageparagraph=v12");
}

TEST(SetupTexts, LoadReadsInOrderAndAFailureLeavesTheRestAsTheyWere) {
  RecordingStorage storage;
  SetupTexts texts = Numbered();
  LoadSetupTexts(storage, texts);
  ASSERT_EQ(storage.calls.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    const keys::SettingName& name = keys::kTextSettings[i];
    EXPECT_EQ(storage.calls[i], i == kPasswordIndex
                                    ? QStringLiteral("read password")
                                    : QStringLiteral("read %1/%2").arg(name.section, name.key));
  }
  EXPECT_EQ(texts[kPasswordIndex], "stored password");
  EXPECT_EQ(texts[24], "stored Field5");

  RecordingStorage failing;
  failing.failAt = 5;
  SetupTexts partly = Numbered();
  EXPECT_THROW(LoadSetupTexts(failing, partly), ERegistryException);
  EXPECT_EQ(partly[4], "stored Pcode") << "loaded before the failure";
  EXPECT_EQ(partly[5], "v6") << "not loaded: keeps its old text";
  EXPECT_EQ(partly[24], "v25");
}

// Through the real store and vault: what was saved loads back, the password
// is never in the file in the clear, and an unreadable sealed password loads
// as empty text with the reason.
TEST(SetupTexts, RealStoreRoundTripKeepsThePasswordSealed) {
  QTemporaryDir dir;
  const QString key = dir.filePath("data/vault.key");
  const QString machine = dir.filePath("machine-id");
  SetupTexts texts = Numbered();
  texts[kParagraphIndex] = "line one\r\nline two";
  texts[kPasswordIndex] = "s3cret pass";
  {
    StoreSetupStorage storage(dir.filePath("config"), key, machine);
    SaveSetupTexts(storage, texts);
  }
  QFile file(dir.filePath("config/WareloomStandard.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("s3cret")) << "the password is stored sealed";
  EXPECT_TRUE(
      PasswordVault::IsSealed(SettingsStore(dir.filePath("config"))
                                  .ReadString(keys::kSiteSetup, keys::kRemotePassword, "")));

  SetupTexts loaded;
  StoreSetupStorage storage(dir.filePath("config"), key, machine);
  LoadSetupTexts(storage, loaded);
  EXPECT_EQ(loaded, texts);
  EXPECT_TRUE(storage.PasswordProblem().isEmpty());
  EXPECT_EQ(SettingsStore(dir.filePath("config")).ReadInteger(keys::kDatabase, keys::kColumns, -1),
            5);

  ASSERT_TRUE(QFile::remove(key));
  StoreSetupStorage keyless(dir.filePath("config"), key, machine);
  SetupTexts again = Numbered();
  LoadSetupTexts(keyless, again);
  EXPECT_EQ(again[kPasswordIndex], "");
  EXPECT_FALSE(keyless.PasswordProblem().isEmpty());
  EXPECT_EQ(again[kFirstHeadingIndex], "v21") << "the fields after the password still load";
}

TEST(SetupTexts, ParagraphLineBreaksAreCrLfWhenStored) {
  EXPECT_EQ(ParagraphForStore("one\ntwo\n"), "one\r\ntwo\r\n");
  EXPECT_EQ(ParagraphForDisplay("one\r\ntwo\r\n"), "one\ntwo\n");
  EXPECT_EQ(ParagraphForDisplay("one\rtwo"), "one\ntwo") << "a bare CR is a line break too";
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
  for (const Case& c : cases) {
    EXPECT_EQ(FieldLines(c.names, c.widths), c.lines) << c.lines.join('|').toStdString();
  }
}

TEST(ErrorText, EngineBytesAreUtf8OrWindows1252) {
  EXPECT_EQ(ErrorText(std::runtime_error("Cannot find file /tmp/caf\xc3\xa9.dbf")),
            QString::fromUtf8("Cannot find file /tmp/caf\xc3\xa9.dbf"));
  EXPECT_EQ(ErrorText(std::runtime_error("caf\xe9")), QString::fromUtf8("caf\xc3\xa9"));
}

}  // namespace
}  // namespace wareloom
