/*
 * Exercises the classic and modern page builds over an in-memory dataset, from the conversion of
 * single texts up to the replacement of the page file on disk. The file tests run in a fresh
 * working directory, since BuildLocal puts its page in the current one, and compare the bytes on
 * disk and the directory's listing after success, failure and a kill. Clock and engine options are
 * process-wide, so a test that changes them puts them back before it ends. Settings live in a
 * directory of their own, which keeps the listing down to the page and what a writer leaves
 * behind.
 */
#include "catalog/build_local.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <sstream>

#include "dataset/memory_dataset_test.h"
#include "engine/services/engine_start.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/file_size_limit_test.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

using dataset::testing::MemoryDataSet;
using dataset::testing::Row;

// A file that cannot be opened reads as "<missing>", so that an absent page never compares equal
// to an empty one.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes straight to the file, without the replacement under test. A failed ASSERT returns from
// this helper only; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Replaces the page with one line.
void WritePage(const QString& path, std::string_view line) {
  // Add ends the line itself: "old page" is on disk as "old page\r\n", the text the tests compare
  // with.
  WritePageFile(path, [line](PageLines& page) { page.Add(line); });
}

// Permissions as the owner, group and others have them (Qt adds this user's
// own beside them).
QFile::Permissions WithoutUserBits(QFile::Permissions p) {
  // For a file of mode 0640 its owner gets ReadOwner, WriteOwner and ReadGroup plus ReadUser and
  // WriteUser; with the last two cleared, the rest compares equal to the mode that was set.
  return p & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// Runs in a fresh working directory and puts the old one back.
class InWorkingDirectory : public testing::Test {
 protected:
  // The old directory is noted before the change, since TearDown has no other way to find it.
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_.path()));
  }
  // Leaves the directory before work_ is destroyed and deletes it. The path is absolute, so this
  // works even after a test has removed its current directory.
  void TearDown() override { QDir::setCurrent(previous_); }
  QString Path(const QString& name) const { return work_.filePath(name); }
  // Hidden files are listed too, so that a temporary file whose name starts with a dot cannot go
  // unnoticed.
  QStringList Files() const { return QDir(work_.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir work_;
  // Apart from work_, so that the store's own file never shows up in Files().
  QTemporaryDir config_;

 private:
  QString previous_;
};

// U+1F600 is two UTF-16 units in a QString. ToPageText goes through UCS-4, which joins them, so
// one reference 128512 comes out and not two for the halves 55357 and 56832. Markup and line
// breaks pass through unchanged.
TEST(PageText, CharactersOutsideWindows1252BecomeNumericReferences) {
  EXPECT_EQ(ToPageText(QString::fromUtf8("Caf\u00e9 \u20ac & <b>")), "Caf\xe9 \x80 & <b>");
  EXPECT_EQ(ToPageText(QString::fromUtf8("\u03a9mega")), "&#937;mega");
  EXPECT_EQ(ToPageText(QString::fromUtf8("a\U0001F600b")), "a&#128512;b") << "one reference";
  EXPECT_EQ(ToPageText(QString::fromUtf8("line1\r\nline2")), "line1\r\nline2");
}

TEST(PageDate, TodayIsInTheShortDateFormatTheEngineWasGiven) {
  // A fixed day, read from the platform clock once per page.
  platform::SetClockForTesting([] { return platform::LocalDateTime{2024, 2, 9, 23, 59, 59, 999}; });
  // Starting the engine again replaces its options for the whole process, so the present ones are
  // kept for the second start.
  vestrel::EngineStartOptions saved = vestrel::EngineOptions();
  vestrel::EngineStartOptions german = saved;
  german.shortDateFormat = "dd.MM.yyyy";
  german.dateSeparator = ".";
  vestrel::EngineStart(german);
  // Both texts are taken first and compared last, when options and clock are already back as they
  // were.
  std::string germanToday = TodayText();
  vestrel::EngineStart(saved);
  std::string cToday = TodayText();
  platform::SetClockForTesting(nullptr);
  EXPECT_EQ(germanToday, "09.02.2024");
  EXPECT_EQ(cToday, "2/9/24") << "the C locale's";
}

TEST(CatalogSettings, MissingColumnsCountsTheHeadingsAndATextThatIsNoNumberDoesToo) {
  QTemporaryDir config;
  SettingsStore store(config.path());
  store.WriteString(keys::kDatabase, keys::kField1, "Item");
  // "Field2" stays unset: the expected 3 is the number of the last filled heading, where a count
  // of the filled ones would give 2.
  store.WriteString(keys::kDatabase, keys::kField3, "Price");
  EXPECT_EQ(ReadCatalogSettings(store).columns, 3) << "missing";
  store.WriteString(keys::kDatabase, keys::kColumns, "three");
  EXPECT_EQ(ReadCatalogSettings(store).columns, 3) << "not a number";
  // Read as hexadecimal. The 2 differs from the 3 that the headings give, which shows that the
  // stored value was used and not the fallback.
  store.WriteString(keys::kDatabase, keys::kColumns, "0x2");
  EXPECT_EQ(ReadCatalogSettings(store).columns, 2);
  // A stored 0 is a value like any other; only a missing or unreadable one falls back to the
  // headings.
  store.WriteInteger(keys::kDatabase, keys::kColumns, 0);
  CatalogPageSettings s = ReadCatalogSettings(store);
  EXPECT_EQ(s.columns, 0) << "Save Setup's 0 stays 0";
  EXPECT_EQ(s.headings[2], "Price");
  EXPECT_EQ(s.name, "");
}

TEST(CatalogSettings, TheModernStyleReadsUtf8TheStyleAndTheLanguageFallBackToTheirDefaults) {
  QTemporaryDir config;
  SettingsStore store(config.path());
  store.WriteString(keys::kCompanyInfo, keys::kName, QString::fromUtf8("Caf\u00e9 \u03a9"));
  EXPECT_EQ(ReadCatalogSettings(store).name, "Caf\xe9 &#937;");
  EXPECT_EQ(ReadCatalogSettings(store, PageStyle::kModern).name, "Caf\xc3\xa9 \xce\xa9");

  // The name must match exactly: other case, a leading space or an empty text all give the classic
  // style.
  const struct {
    const char* setting;  // nullptr: none stored
    PageStyle style;
  } styles[] = {{nullptr, PageStyle::kClassic},   {"modern", PageStyle::kModern},
                {"classic", PageStyle::kClassic}, {"MODERN", PageStyle::kClassic},
                {" modern", PageStyle::kClassic}, {"", PageStyle::kClassic}};
  for (const auto& c : styles) {
    QTemporaryDir other;
    SettingsStore s(other.path());
    if (c.setting) s.WriteString(keys::kWebPageSetup, keys::kPageStyle, c.setting);
    EXPECT_EQ(ReadPageStyle(s), c.style) << (c.setting ? c.setting : "none");
  }

  // A setting that is no language tag, such as "en_GB" with its underscore, is dropped whole and
  // the locale decides: "de_CH" becomes "de-CH". The C locale names no language, which leaves
  // "en".
  const struct {
    const char* setting;
    const char* locale;
    const char* language;
  } languages[] = {{"", "de_CH", "de-CH"},
                   {"fr-CA", "de_CH", "fr-CA"},
                   {"en_GB", "de_CH", "de-CH"},
                   {"\"><x", "sv_SE", "sv-SE"},
                   {"", "C", "en"},
                   {"", "pt_BR", "pt-BR"}};
  for (const auto& c : languages) {
    EXPECT_EQ(PageLanguage(c.setting, QLocale(c.locale)), c.language)
        << c.setting << " in " << c.locale;
  }
}

TEST_F(InWorkingDirectory, BuildLocalWritesThePageAndSaysSo) {
  SettingsStore store(config_.path());
  store.WriteString(keys::kCompanyInfo, keys::kName, QString::fromUtf8("Caf\u00e9 \u03a9"));
  store.WriteString(keys::kDatabase, keys::kField1, "No.");
  store.WriteInteger(keys::kDatabase, keys::kColumns, 1);
  Row r;
  r.id = 7;
  MemoryDataSet products({r});
  std::vector<QString> said;
  BuildLocal(products, store, [&](const QString& m) { said.push_back(m); });
  EXPECT_EQ(said, std::vector<QString>{"catalog.htm created"});
  QByteArray page = ReadAll(Path("catalog.htm"));
  LineList held;
  // The same settings and rows built into a list in memory give the expected bytes. The dataset
  // has been walked once by now, so this also needs a second walk to begin at the first record
  // again.
  BuildCatalogPage(ReadCatalogSettings(store), TodayText(), products, held);
  EXPECT_EQ(page, QByteArray::fromStdString(held.Text())) << "the page as built in memory";
  EXPECT_TRUE(page.startsWith("<!-- Built with Wareloom from Brondwick\r\nfor Caf\xe9 &#937;\r\n"));
  // Splitting at the line feed leaves the carriage return on each line, which is why the pattern
  // below ends in one. The date is the third line, index 2.
  QList<QByteArray> lines = page.split('\n');
  EXPECT_TRUE(QRegularExpression("^Last Update \\.\\.\\. \\d{1,2}/\\d{1,2}/\\d{2}  -->\r$")
                  .match(QString::fromLatin1(lines[2]))
                  .hasMatch())
      << lines[2].toStdString();
  EXPECT_TRUE(page.contains("<font color=\"\">7</font>"));
  EXPECT_EQ(Files(), QStringList{"catalog.htm"}) << "no temporary file left";

  // Twice on the same day: the same bytes.
  BuildLocal(products, store, nullptr);
  EXPECT_EQ(ReadAll(Path("catalog.htm")), page);
}

TEST_F(InWorkingDirectory, FailedBuildLeavesThePreviousPageWholeAndSaysNothing) {
  SettingsStore store(config_.path());
  WriteAll(Path("catalog.htm"), "old page\r\n");
  MemoryDataSet products;
  // Open throws the dataset's own error before BuildLocal reaches WritePageFile, so the caller
  // sees EDatabaseError and not EFCreateError.
  products.failOpen = true;
  bool told = false;
  EXPECT_THROW(BuildLocal(products, store, [&](const QString&) { told = true; }),
               dataset::EDatabaseError);
  EXPECT_FALSE(told);
  EXPECT_EQ(ReadAll(Path("catalog.htm")), "old page\r\n");
  EXPECT_EQ(Files(), QStringList{"catalog.htm"});

  // A disk that fills up during the write of a page of several writes: the
  // walk stops at the first refused write, not at the table's end.
  store.WriteInteger(keys::kDatabase, keys::kColumns, 2);
  MemoryDataSet large;
  // Enough rows for a page of several writes, so that rows are still unread when the first write
  // is refused.
  large.Generate(40000);
  std::string failure;
  {
    // The limit holds for this block only; the files are read and compared after it is lifted.
    platform::testing::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.set());
    try {
      BuildLocal(large, store, [&](const QString&) { told = true; });
    } catch (const EFCreateError& e) {
      failure = e.what();
    }
  }
  EXPECT_EQ(failure, "Cannot create file " + Path("catalog.htm").toStdString());
  EXPECT_FALSE(told);
  // The refused write throws out of the page builder in mid-table. Had the walk run on to the last
  // row, Eof would be true here.
  EXPECT_FALSE(large.Eof()) << "walked on after the write failed";
  EXPECT_EQ(ReadAll(Path("catalog.htm")), "old page\r\n");
  EXPECT_EQ(Files(), QStringList{"catalog.htm"}) << "the temporary file is gone";
  store.WriteInteger(keys::kDatabase, keys::kColumns, 0);

  // The modern page on that disk: refused the same way, the old page kept.
  MemoryDataSet more;
  more.Generate(50);
  // Without this the text left by the classic build would satisfy the check below.
  failure.clear();
  {
    platform::testing::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.set());
    try {
      // The style given here wins over the store, which names none and would choose the classic
      // page.
      BuildLocal(
          more, store, [&](const QString&) { told = true; }, PageStyle::kModern);
    } catch (const EFCreateError& e) {
      failure = e.what();
    }
  }
  EXPECT_EQ(failure, "Cannot create file " + Path("catalog.htm").toStdString());
  EXPECT_FALSE(told);
  EXPECT_EQ(ReadAll(Path("catalog.htm")), "old page\r\n");
  EXPECT_EQ(Files(), QStringList{"catalog.htm"});
}

// Build Local is stopped (as by a kill) at each step of its write in turn:
// before its temporary file, and at each of the page's three writes, made
// while the table is walked.
TEST_F(InWorkingDirectory, BuildStoppedAtAnyWriteLeavesTheOldPageAndTheNextBuildClearsUp) {
  // The date is part of the page. With a fixed clock, set before the forks and so inherited by the
  // children, their pages can be compared with the one built here.
  platform::SetClockForTesting([] { return platform::LocalDateTime{2024, 2, 9, 12, 0, 0, 0}; });
  SettingsStore store(config_.path());
  store.WriteInteger(keys::kDatabase, keys::kColumns, 2);
  MemoryDataSet products;
  products.Generate(25000);
  LineList expected;
  BuildCatalogPage(ReadCatalogSettings(store), TodayText(), products, expected);
  const size_t mib = size_t{1} << 20;
  // The table of stops below relies on a page of exactly three writes, more than 2 MiB and at most
  // 3. If the page's markup changes its size, the row count has to follow.
  ASSERT_GT(expected.Size(), 2 * mib);
  ASSERT_LE(expected.Size(), 3 * mib) << "three writes of at most 1 MiB";
  const QString page = Path("catalog.htm");
  const QByteArray first = "old page\r\n";
  WritePage(page, "old page");
  // A stop at the create leaves the old page alone, one file; a stop at write 1, 2 or 3 leaves the
  // temporary file as well, two. The -1 marks the run whose stop is never reached.
  const struct {
    platform::FaultOp op;
    int nth;
    int leftFiles;  // the page, and the stopped writer's temporary file
  } stops[] = {{platform::FaultOp::kCreate, 1, 1},
               {platform::FaultOp::kWrite, 1, 2},
               {platform::FaultOp::kWrite, 2, 2},
               {platform::FaultOp::kWrite, 3, 2},
               {platform::FaultOp::kWrite, 4, -1}};  // no fourth write: it ends
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.nth);
    // The stop kills the process it is set in, so each build runs in a child. The child works on a
    // copy of the dataset, and the parent's stays where it was.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::InjectStop(stop.op, stop.nth);
      try {
        BuildLocal(products, store, nullptr);
      } catch (const std::exception&) {
        _exit(3);
      }
      // _exit ends the child without destructors. Were it to return into the test, its copies of
      // the temporary directories would delete the ones the parent still uses.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // With only three writes the fourth stop never fires: the child ends normally and the new page
    // has replaced the old one.
    if (stop.leftFiles < 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(ReadAll(page), QByteArray::fromStdString(expected.Text()));
      EXPECT_EQ(Files(), QStringList{"catalog.htm"});
      break;
    }
    // SIGKILL cannot be caught, so no cleanup code ran in the child. That is why its temporary
    // file is still there to be counted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadAll(page), first);
    EXPECT_EQ(Files().size(), stop.leftFiles) << Files().join(' ').toStdString();
    // The next write removes what the stopped one left.
    WritePage(page, "old page");
    EXPECT_EQ(Files(), QStringList{"catalog.htm"});
  }
  platform::SetClockForTesting(nullptr);
}

TEST_F(InWorkingDirectory, APageThatIsALinkStaysOneAndAPageKeepsItsModeOrIsRefusedWhenReadOnly) {
  const QString page = Path("catalog.htm");
  // WritePageFile must leave the mode as it was in every case, whether it replaces the page or
  // refuses to.
  const struct {
    QFile::Permissions mode;
    bool refused;
  } cases[] = {
      {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, false},
      {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
           QFile::ReadOther,
       false},
      // Read-only for everyone, root too (the tests may run as root).
      {QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther, true},
      {QFile::ReadOwner, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    WriteAll(page, "old page\r\n");
    ASSERT_TRUE(QFile::setPermissions(page, c.mode));
    std::string failure;
    bool built = false;
    try {
      WritePageFile(page, [&](PageLines& lines) {
        built = true;
        lines.Add("new page");
      });
    } catch (const EFCreateError& e) {
      failure = e.what();
    }
    EXPECT_EQ(WithoutUserBits(QFile::permissions(page)), c.mode);
    EXPECT_EQ(failure, c.refused ? "Cannot create file " + page.toStdString() : "");
    EXPECT_EQ(built, !c.refused) << "a refused page is not built";
    EXPECT_EQ(ReadAll(page), c.refused ? "old page\r\n" : "new page\r\n");
    // Makes the page writable again, or WriteAll could not open it for the next case.
    QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner);
  }

  // catalog.htm -> site/catalog.htm: the link stays, its file is the page.
  ASSERT_TRUE(QDir().mkdir(Path("site")));
  ASSERT_TRUE(QFile::remove(page));
  // The target is relative to the link's own directory and does not exist yet, so the write below
  // has to create it through the link.
  ASSERT_EQ(symlink("site/catalog.htm", QFile::encodeName(page).constData()), 0);
  WritePage(page, "linked page");
  EXPECT_TRUE(QFileInfo(page).isSymLink());
  EXPECT_EQ(ReadAll(Path("site/catalog.htm")), "linked page\r\n");
  // The listing of the target's directory shows that no temporary file stays beside the real page
  // either.
  EXPECT_EQ(QDir(Path("site")).entryList(QDir::Files | QDir::Hidden), QStringList{"catalog.htm"});
}

TEST_F(InWorkingDirectory, WorkingDirectoryThatCannotTakeTheFileGivesCannotCreateFile) {
  SettingsStore store(config_.path());
  QString gone = Path("gone");
  ASSERT_TRUE(QDir().mkdir(gone));
  ASSERT_TRUE(QDir::setCurrent(gone));
  ASSERT_TRUE(QDir().rmdir(gone));  // the working directory no longer exists
  MemoryDataSet products;
  bool told = false;
  try {
    BuildLocal(products, store, [&](const QString&) { told = true; });
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    // The name stands without a folder: BuildLocal throws before it has an absolute path to join
    // it to.
    EXPECT_EQ(std::string(e.what()), "Cannot create file catalog.htm");
  }
  EXPECT_FALSE(told);
  EXPECT_TRUE(products.Active()) << "the dataset is opened before the page file is looked at";
  EXPECT_FALSE(QFile::exists("/catalog.htm")) << "not written anywhere else";
}

}  // namespace
}  // namespace wareloom
