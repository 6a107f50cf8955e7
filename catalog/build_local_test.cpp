#include "catalog/build_local.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <sstream>

#include "dataset/memory_dataset_test.h"
#include "engine/services/engine_start.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

using dataset::testing::MemoryDataSet;
using dataset::testing::Row;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Runs in a fresh working directory and puts the old one back.
class InWorkingDirectory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_.path()));
  }
  void TearDown() override { QDir::setCurrent(previous_); }
  QString Path(const QString& name) const { return work_.filePath(name); }
  QStringList Files() const { return QDir(work_.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir work_;
  QTemporaryDir config_;

 private:
  QString previous_;
};

TEST(PageText, CharactersOutsideWindows1252BecomeNumericReferences) {
  EXPECT_EQ(ToPageText(QString::fromUtf8("Caf\u00e9 \u20ac & <b>")), "Caf\xe9 \x80 & <b>");
  EXPECT_EQ(ToPageText(QString::fromUtf8("\u03a9mega")), "&#937;mega");
  EXPECT_EQ(ToPageText(QString::fromUtf8("a\U0001F600b")), "a&#128512;b") << "one reference";
  EXPECT_EQ(ToPageText(QString::fromUtf8("line1\r\nline2")), "line1\r\nline2");
}

TEST(PageDate, TodayIsInTheShortDateFormatTheEngineWasGiven) {
  vestrel::EngineStartOptions saved = vestrel::EngineOptions();
  vestrel::EngineStartOptions german = saved;
  german.shortDateFormat = "dd.MM.yyyy";
  german.dateSeparator = ".";
  vestrel::EngineStart(german);
  std::string germanToday = TodayText();
  vestrel::EngineStart(saved);
  QDate today = QDate::currentDate();
  EXPECT_EQ(germanToday, today.toString("dd.MM.yyyy").toStdString());
  EXPECT_EQ(TodayText(), today.toString("M/d/yy").toStdString()) << "the C locale's";
}

TEST(CatalogSettings, MissingColumnsCountsTheHeadingsAndATextThatIsNoNumberDoesToo) {
  QTemporaryDir config;
  SettingsStore store(config.path());
  store.WriteString(keys::kDatabase, keys::kField1, "Item");
  store.WriteString(keys::kDatabase, keys::kField3, "Price");
  EXPECT_EQ(ReadCatalogSettings(store).columns, 3) << "missing";
  store.WriteString(keys::kDatabase, keys::kColumns, "three");
  EXPECT_EQ(ReadCatalogSettings(store).columns, 3) << "not a number";
  store.WriteString(keys::kDatabase, keys::kColumns, "0x2");
  EXPECT_EQ(ReadCatalogSettings(store).columns, 2);
  store.WriteInteger(keys::kDatabase, keys::kColumns, 0);
  CatalogPageSettings s = ReadCatalogSettings(store);
  EXPECT_EQ(s.columns, 0) << "Save Setup's 0 stays 0";
  EXPECT_EQ(s.headings[2], "Price");
  EXPECT_EQ(s.name, "");
}

TEST_F(InWorkingDirectory, BuildLocalWritesThePageAndSaysSo) {
  SettingsStore store(config_.path());
  store.WriteString(keys::kCompanyInfo, keys::kName, QString::fromUtf8("Caf\u00e9 \u03a9"));
  store.WriteString(keys::kDatabase, keys::kField1, "No.");
  store.WriteInteger(keys::kDatabase, keys::kColumns, 1);
  Row r;
  r.id = 7;
  MemoryDataSet products({r});
  LineList memo;
  std::vector<QString> said;
  BuildLocal(products, memo, store, [&](const QString& m) { said.push_back(m); });
  EXPECT_EQ(said, std::vector<QString>{"catalog.htm created"});
  QByteArray page = ReadAll(Path("catalog.htm"));
  EXPECT_EQ(page, QByteArray::fromStdString(memo.Text()));
  EXPECT_TRUE(page.startsWith("<!-- Built with Wareloom from Brondwick\r\nfor Caf\xe9 &#937;\r\n"));
  QList<QByteArray> lines = page.split('\n');
  EXPECT_TRUE(QRegularExpression("^Last Update \\.\\.\\. \\d{1,2}/\\d{1,2}/\\d{2}  -->\r$")
                  .match(QString::fromLatin1(lines[2]))
                  .hasMatch())
      << lines[2].toStdString();
  EXPECT_TRUE(page.contains("<font color=\"\">7</font>"));
  EXPECT_EQ(Files(), QStringList{"catalog.htm"}) << "no temporary file left";

  // Twice on the same day: the same bytes.
  BuildLocal(products, memo, store, nullptr);
  EXPECT_EQ(ReadAll(Path("catalog.htm")), page);
}

TEST_F(InWorkingDirectory, FailedBuildLeavesThePreviousPageWholeAndSaysNothing) {
  SettingsStore store(config_.path());
  WriteAll(Path("catalog.htm"), "old page\r\n");
  MemoryDataSet products;
  products.failOpen = true;
  LineList memo;
  bool told = false;
  EXPECT_THROW(BuildLocal(products, memo, store, [&](const QString&) { told = true; }),
               dataset::EDatabaseError);
  EXPECT_FALSE(told);
  EXPECT_EQ(ReadAll(Path("catalog.htm")), "old page\r\n");

  // A disk that fills up during the write.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string failure;
  try {
    WritePageFile(Path("catalog.htm"), std::string(4096, 'x'));
  } catch (const EFCreateError& e) {
    failure = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(failure, "Cannot create file " + Path("catalog.htm").toStdString());
  EXPECT_EQ(ReadAll(Path("catalog.htm")), "old page\r\n");
  EXPECT_EQ(Files(), QStringList{"catalog.htm"}) << "the temporary file is gone";
}

TEST_F(InWorkingDirectory, WriterKilledAtAnyMomentLeavesAWholePage) {
  // Pages large enough that a write takes a while; each is one byte over.
  const std::string first(6 << 20, 'a');
  const std::string second(6 << 20, 'b');
  const QString page = Path("catalog.htm");
  WritePageFile(page, first);
  for (int delayMs : {5, 20, 60}) {
    SCOPED_TRACE(delayMs);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never back into the test: the child ends only by the kill, or at
      // once with a failure.
      try {
        for (;;) {
          WritePageFile(page, second);
          WritePageFile(page, first);
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "child: %s\n", e.what());
      }
      _exit(3);
    }
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer failed before it was killed";
    QByteArray bytes = ReadAll(page);
    EXPECT_TRUE(bytes == QByteArray::fromStdString(first) ||
                bytes == QByteArray::fromStdString(second))
        << "a page of " << bytes.size() << " bytes";
  }
}

TEST_F(InWorkingDirectory, WorkingDirectoryThatCannotTakeTheFileGivesCannotCreateFile) {
  SettingsStore store(config_.path());
  QString gone = Path("gone");
  ASSERT_TRUE(QDir().mkdir(gone));
  ASSERT_TRUE(QDir::setCurrent(gone));
  ASSERT_TRUE(QDir().rmdir(gone));  // the working directory no longer exists
  MemoryDataSet products;
  LineList memo;
  bool told = false;
  try {
    BuildLocal(products, memo, store, [&](const QString&) { told = true; });
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file catalog.htm");
  }
  EXPECT_FALSE(told);
  EXPECT_TRUE(products.Active()) << "the dataset was walked before the write";
  EXPECT_FALSE(QFile::exists("/catalog.htm")) << "not written anywhere else";
}

}  // namespace
}  // namespace wareloom
