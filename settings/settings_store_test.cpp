#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_size_limit_test.h"
#include "platform/scoped_env_test.h"
#include "settings/settings_keys.h"

namespace wareloom {
namespace {

class SettingsStoreTest : public testing::Test {
 protected:
  QString Folder() const { return dir_.filePath("config"); }
  QString StoreFile() const { return Folder() + "/WareloomStandard.ini"; }

  void PutFile(const QByteArray& bytes) {
    QDir().mkpath(Folder());
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  QByteArray FileBytes() const {
    QFile file(StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QStringList FolderEntries() const {
    return QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot);
  }

  void TearDown() override { platform::ClearFaults(); }

  QTemporaryDir dir_;
};

// The bytes of a literal that may hold NUL bytes.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
  return QByteArray(text, N - 1);
}

// The counts of what the stores did since `before`.
SettingsStoreCounts Since(const SettingsStoreCounts& before) {
  const SettingsStoreCounts now = SettingsStoreCountsSoFar();
  return {now.loads - before.loads, now.saves - before.saves, now.lockRetries - before.lockRetries};
}

// The message of the ERegistryException that `f` throws, or "" when it
// throws none.
QString FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return QString();
}

TEST_F(SettingsStoreTest, MissingStoreSectionOrValueReadsTheDefaultAndReadingCreatesNothing) {
  {
    SettingsStore store(Folder());
    EXPECT_EQ(store.ReadString(keys::kCompanyInfo, keys::kName, "dflt"), "dflt");
    EXPECT_EQ(store.ReadInteger(keys::kDatabase, keys::kColumns, 7), 7);
  }
  EXPECT_FALSE(QDir(Folder()).exists()) << "reading must not create the store";

  SettingsStore(Folder()).WriteString(keys::kCompanyInfo, keys::kName, "");
  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString(keys::kCompanyInfo, keys::kName, "dflt"), "")
      << "a value present but empty is empty text, not the default";
  EXPECT_EQ(store.ReadString(keys::kCompanyInfo, keys::kCity, "dflt"), "dflt");
  EXPECT_EQ(store.ReadString(keys::kSiteSetup, keys::kName, "dflt"), "dflt");
  EXPECT_EQ(store.ReadInteger(keys::kCompanyInfo, keys::kName, 7), 7);
  EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"WareloomStandard.ini"});
}

// Every setting name, each with a text that INI files treat specially,
// written and read back through separate stores.
TEST_F(SettingsStoreTest, EveryTextReadsBackExactly) {
  const QString texts[] = {
      "Main St, Suite 2",  // a bare comma list would read back as a list
      "line one\r\nline two\r\n",
      "  padded  ",
      "",
      "@Variant(not a variant)",
      "a;b#c=d\"e\\f",
      "[Company Info]",
      QString::fromUtf8("Caf\xc3\xa9 M\xc3\xbcller \xe2\x82\xac"),
      "\r",
      "\n",
      "true",
      "12",
      QString(3000, u'x'),
  };
  auto textFor = [&](int i) { return texts[i % std::size(texts)] + QString::number(i); };
  int i = 0;
  for (const auto& setting : keys::kTextSettings) {
    SettingsStore(Folder()).WriteString(setting.section, setting.key, textFor(i++));
  }
  i = 0;
  SettingsStore store(Folder());
  for (const auto& setting : keys::kTextSettings) {
    EXPECT_EQ(store.ReadString(setting.section, setting.key, "?"), textFor(i++))
        << setting.section << " / " << setting.key;
  }
  EXPECT_TRUE(FileBytes().contains("line one\\r\\nline two\\r\\n"));
}

TEST_F(SettingsStoreTest, NamesMatchWithoutRegardToCase) {
  SettingsStore(Folder()).WriteString("Company Info", "Name", "first");
  SettingsStore(Folder()).WriteString("company info", "NAME", "second");
  EXPECT_EQ(SettingsStore(Folder()).ReadString("COMPANY INFO", "name", ""), "second");

  QSettings raw(StoreFile(), QSettings::IniFormat);
  EXPECT_EQ(raw.childGroups(), QStringList{"Company Info"});
  raw.beginGroup("Company Info");
  EXPECT_EQ(raw.childKeys(), QStringList{"Name"}) << "the write replaced the existing value";
}

TEST_F(SettingsStoreTest, IntegerForms) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"3", 3},
      {"0x3", 3},
      {"0X1f", 31},
      {"$1F", 31},
      {"$ff", 255},
      {"  -12", -12},
      {"+7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"three", 99},
      {"", 99},
      {" ", 99},
      {"12 ", 99},
      {"1 2", 99},
      {"0x", 99},
      {"  0x3", 99},
      {"$", 99},
      {"-", 99},
      {"-$10", 99},
      {"3.0", 99},
      {"2147483648", 99},
      {"-2147483649", 99},
      {"99999999999999999999", 99},
      {"$100000000", 99},
  };
  for (const auto& c : cases) {
    SettingsStore(Folder()).WriteString(keys::kDatabase, keys::kColumns, c.text);
    EXPECT_EQ(SettingsStore(Folder()).ReadInteger(keys::kDatabase, keys::kColumns, 99), c.expected)
        << '"' << c.text << '"';
  }
  SettingsStore(Folder()).WriteInteger(keys::kDatabase, keys::kColumns, -42);
  EXPECT_EQ(SettingsStore(Folder()).ReadString(keys::kDatabase, keys::kColumns, ""), "-42");
}

// Values written into the file by something other than this program.
TEST_F(SettingsStoreTest, OnlyGenuinelyNonTextValuesAreInvalid) {
  PutFile(
      "[Company%20Info]\n"
      "Address=Main St, Suite 2\n"
      "Tel=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x3)\n"
      "Email=@ByteArray(abc)\n"
      "City=@Rect(1 2 3 4)\n"
      "Prov=\"quoted, text\"\n");
  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString("Company Info", "Address", ""), "Main St, Suite 2");
  EXPECT_EQ(store.ReadString("Company Info", "Prov", ""), "quoted, text");
  for (const char* key : {"Tel", "Email", "City"}) {
    EXPECT_EQ(FailureOf([&] { store.ReadString("Company Info", key, ""); }),
              QString("Invalid data type for '%1'").arg(key));
  }
  EXPECT_EQ(FailureOf([&] { store.ReadInteger("company info", "TEL", 0); }),
            "Invalid data type for 'TEL'");
}

TEST_F(SettingsStoreTest, EachReadSeesTheFileAsItIsNow) {
  SettingsStore early(Folder());
  SettingsStore(Folder()).WriteString(keys::kCompanyInfo, keys::kName, "saved by another command");
  EXPECT_EQ(early.ReadString(keys::kCompanyInfo, keys::kName, ""), "saved by another command");

  PutFile("[Company%20Info]\nName=edited behind the program's back\n");
  EXPECT_EQ(early.ReadString(keys::kCompanyInfo, keys::kName, ""),
            "edited behind the program's back");
}

TEST_F(SettingsStoreTest, FailureToCreateTheStoreOrASection) {
  // Permission bits do not stop root, so the store is put where no file can be.
  QDir().mkpath(StoreFile());  // the store's path is a folder
  EXPECT_EQ(FailureOf([&] { SettingsStore(Folder()).WriteString("Company Info", "Name", "x"); }),
            "Failed to create key Company Info");

  QFile plain(dir_.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  EXPECT_EQ(FailureOf([&] {
              SettingsStore(dir_.filePath("plain/sub")).WriteString("Site Setup", "user name", "x");
            }),
            "Failed to create key Site Setup");

  // A pipe where the store should be: nothing waits for a writer to it.
  QDir(StoreFile()).removeRecursively();
  ASSERT_EQ(mkfifo(QFile::encodeName(StoreFile()).constData(), 0600), 0);
  EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "Name", "dflt"), "dflt");
  EXPECT_EQ(FailureOf([&] { SettingsStore(Folder()).WriteString("Company Info", "Name", "x"); }),
            "Failed to create key Company Info");
}

using platform::testing::FileSizeLimit;
using platform::testing::ScopedEnv;

// Each file, saved under two size limits: one that stops the lock file, and
// one that stops the write of the grown file part way.
TEST_F(SettingsStoreTest, FailedSaveKeepsTheFileAsItWas) {
  const QByteArray files[] = {
      "[Company%20Info]\nName=old name\nCity=Springfield\n",
      "[Company%20Info]\nName=old name\nCity=Springfield\nnot a value\n",
      "[Company%20Info]\nName=old name\nCity=Springfield\n[Web\n",
  };
  const QString longName(4000, u'n');
  for (const QByteArray& file : files) {
    for (rlim_t limit : {rlim_t{16}, rlim_t{1024}}) {
      SCOPED_TRACE(file.toStdString() + " limit " + std::to_string(limit));
      PutFile(file);
      QString failure;
      {
        FileSizeLimit guard(limit);
        failure = FailureOf(
            [&] { SettingsStore(Folder()).WriteString("Company Info", "Name", longName); });
      }
      EXPECT_EQ(failure, "Failed to set data for 'Name'");
      EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "City", ""), "Springfield");
      EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "Name", ""), "old name");
      SettingsStore(Folder()).WriteString("Company Info", "Tel", "555");
      EXPECT_FALSE(FileBytes().contains("nnnn"))
          << "the failed value must not be saved later behind the user's back";
      EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "Name", ""), "old name");
    }
  }
}

// Two copies of the program saving at the same time, each its own keys (new
// ones and one it rewrites): every value that a copy saved without an error
// is in the file at the end, and a copy is never refused because the other
// one saved meanwhile.
TEST_F(SettingsStoreTest, TwoProgramsSavingAtOnceLoseNoValue) {
  SettingsStore(Folder()).WriteString(keys::kCompanyInfo, keys::kName, "Acme");
  constexpr int kRounds = 60;
  const char* const writers[] = {"A", "B"};
  std::vector<pid_t> children;
  std::vector<int> pipes;
  for (const char* writer : writers) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      // One byte per round: 1 when the save reported success.
      for (int i = 0; i < kRounds; ++i) {
        char saved = 1;
        try {
          SettingsStore store(Folder());
          const QString n = QString::number(i);
          const QString section = i % 2 ? keys::kCompanyInfo : keys::kDatabase;
          store.WriteString(section, QString("%1 key %2").arg(writer, n), "value " + n);
          store.WriteString(keys::kCompanyInfo, QString("%1 counter").arg(writer), n);
        } catch (const ERegistryException&) {
          saved = 0;
        }
        if (write(fds[1], &saved, 1) != 1) _exit(2);
      }
      _exit(0);
    }
    close(fds[1]);
    children.push_back(pid);
    pipes.push_back(fds[0]);
  }
  std::vector<std::vector<char>> saved(std::size(writers));
  for (size_t w = 0; w < std::size(writers); ++w) {
    char byte;
    while (read(pipes[w], &byte, 1) == 1) saved[w].push_back(byte);
    close(pipes[w]);
    int status = 0;
    waitpid(children[w], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString(keys::kCompanyInfo, keys::kName, ""), "Acme");
  for (size_t w = 0; w < std::size(writers); ++w) {
    SCOPED_TRACE(writers[w]);
    ASSERT_EQ(saved[w].size(), size_t{kRounds});
    int last = -1;
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_TRUE(saved[w][i]) << "round " << i << " was refused";
      if (!saved[w][i]) continue;
      last = i;
      const QString n = QString::number(i);
      const QString section = i % 2 ? keys::kCompanyInfo : keys::kDatabase;
      EXPECT_EQ(store.ReadString(section, QString("%1 key %2").arg(writers[w], n), "missing"),
                "value " + n)
          << "round " << i;
    }
    EXPECT_EQ(store.ReadString(keys::kCompanyInfo, QString("%1 counter").arg(writers[w]), ""),
              QString::number(last));
  }
}

// QSettings parses a file again only when its size or its time (to the
// millisecond) has changed. Another program's save of a value of the same
// length within the same clock tick (or within the same second, on a file
// system that keeps whole seconds) changes neither; a copy that saved from
// its earlier parse would then write the other program's value back to the
// old one.
TEST_F(SettingsStoreTest, ASaveKeepsWhatAnotherProgramSavedInTheSameClockTick) {
  SettingsStore(Folder()).WriteString("Company Info", "Name", "name 1");
  SettingsStore(Folder()).WriteString("Company Info", "City", "city 1");
  EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "Name", ""), "name 1");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();  // the other program starts with what this one has read
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(go[1]);
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(2);
    try {
      SettingsStore(Folder()).WriteString("Company Info", "Name", "name 2");
    } catch (const ERegistryException&) {
      _exit(1);
    }
    _exit(0);
  }
  close(go[0]);
  const auto tick = std::filesystem::last_write_time(StoreFile().toStdString());
  SettingsStore(Folder()).WriteString("Company Info", "City", "city 2");
  std::filesystem::last_write_time(StoreFile().toStdString(), tick);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString("Company Info", "Name", ""), "name 2");
  EXPECT_EQ(store.ReadString("Company Info", "City", ""), "city 2")
      << "the other program's save was lost";
}

// A save waits while another program holds the store's lock (QSettings' own
// lock file, so that a program that saves through QSettings directly is
// waited for as well), and keeps what that program saved meanwhile.
TEST_F(SettingsStoreTest, ASaveWaitsForTheStoresLockAndKeepsTheOtherSave) {
  SettingsStore(Folder()).WriteString("Company Info", "Name", "Acme");
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(held[0]);
    QLockFile lock(StoreFile() + ".lock");
    if (!lock.tryLock(0)) _exit(2);
    if (write(held[1], "h", 1) != 1) _exit(2);
    usleep(300 * 1000);
    // The other program's save, made while it holds the lock.
    QSaveFile other(StoreFile());
    if (!other.open(QIODevice::WriteOnly)) _exit(2);
    other.write("[Company%20Info]\nName=Acme\nCity=Springfield\n");
    if (!other.commit()) _exit(2);
    _exit(0);
  }
  close(held[1]);
  char byte;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  close(held[0]);
  SettingsStore(Folder()).WriteString("Company Info", "Tel", "555");
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString("Company Info", "Name", ""), "Acme");
  EXPECT_EQ(store.ReadString("Company Info", "Tel", ""), "555");
  EXPECT_EQ(store.ReadString("Company Info", "City", ""), "Springfield");
}

// A file edited by hand in Windows-1252, as the Windows program kept its
// text: the values that are not UTF-8 read as Windows-1252, and a later save
// keeps their text (in UTF-8) instead of turning their letters into U+FFFD.
TEST_F(SettingsStoreTest, ValuesThatAreNotUtf8ReadAsWindows1252AndKeepTheirTextWhenSaved) {
  PutFile(
      "[Company%20Info]\n"
      "Name=Caf\xe9 M\xfcller \x80\n"
      "City=K\xc3\xb6ln\n"
      "Address=\"Stra\xdf\x65 1, \x93Hof\x94\"\n");
  const QString name = QString::fromUtf8("Caf\xc3\xa9 M\xc3\xbcller \xe2\x82\xac");
  const QString address = QString::fromUtf8(
      "Stra\xc3\x9f"
      "e 1, \xe2\x80\x9cHof\xe2\x80\x9d");
  const QString city = QString::fromUtf8("K\xc3\xb6ln");
  {
    SettingsStore store(Folder());
    EXPECT_EQ(store.ReadString("Company Info", "Name", ""), name);
    EXPECT_EQ(store.ReadString("Company Info", "Address", ""), address);
    EXPECT_EQ(store.ReadString("Company Info", "City", ""), city) << "a UTF-8 line stays UTF-8";
  }
  SettingsStore(Folder()).WriteString("Company Info", "Tel", "555");
  const QByteArray saved = FileBytes();
  EXPECT_FALSE(saved.contains("\xef\xbf\xbd")) << saved.toStdString();
  EXPECT_TRUE(saved.contains(name.toUtf8())) << saved.toStdString();
  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString("Company Info", "Name", ""), name);
  EXPECT_EQ(store.ReadString("Company Info", "Address", ""), address);
  EXPECT_EQ(store.ReadString("Company Info", "City", ""), city);
  EXPECT_EQ(store.ReadString("Company Info", "Tel", ""), "555");
}

// A copy of the program killed in the middle of a save (at the first write of
// its new file) leaves its lock file and that new file behind: the next save
// takes the lock over at its first attempt, clears what was left (and a copy
// that an earlier version of the store left), and the store holds the values
// saved before.
TEST_F(SettingsStoreTest, ASaveKilledPartWayLeavesTheStoreWholeAndTheNextSaveGoesOn) {
  SettingsStore(Folder()).WriteString("Company Info", "Name", "Acme");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::InjectStop(platform::FaultOp::kWrite, 1);
    try {
      SettingsStore(Folder()).WriteString("Company Info", "City", "Lost");
    } catch (...) {
    }
    _exit(3);  // not reached: the write stops the process
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(QFile::exists(StoreFile() + ".lock"));
  ASSERT_EQ(FolderEntries().size(), 3) << "the store, the lock and the new file";
  QFile earlier(StoreFile() + QString(".%1-1.AbCdEf").arg(pid));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("[Company%20Info]\nName=half");
  earlier.close();

  const SettingsStoreCounts before = SettingsStoreCountsSoFar();
  SettingsStore(Folder()).WriteString("Company Info", "City", "Springfield");
  EXPECT_EQ(Since(before).lockRetries, 0) << "the lock of a dead program is taken over at once";
  SettingsStore store(Folder());
  EXPECT_EQ(store.ReadString("Company Info", "Name", ""), "Acme");
  EXPECT_EQ(store.ReadString("Company Info", "City", ""), "Springfield");
  EXPECT_EQ(FolderEntries(), QStringList{"WareloomStandard.ini"});
}

// A store file kept elsewhere through a chain of symbolic links stays one:
// the file at its end takes the value, in its own folder and mode.
TEST_F(SettingsStoreTest, AStoreThatIsALinkStaysALink) {
  const QString elsewhere = dir_.filePath("dotfiles/WareloomStandard.ini");
  const QString middle = dir_.filePath("links/settings.ini");
  QDir().mkpath(dir_.filePath("dotfiles"));
  QDir().mkpath(dir_.filePath("links"));
  QDir().mkpath(Folder());
  {
    QFile file(elsewhere);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Company%20Info]\nName=Acme\n");
  }
  ASSERT_TRUE(QFile::setPermissions(
      elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  ASSERT_TRUE(QFile::link(elsewhere, middle));
  ASSERT_TRUE(QFile::link(middle, StoreFile()));
  SettingsStore(Folder()).WriteString("Company Info", "City", "Springfield");
  EXPECT_TRUE(QFileInfo(StoreFile()).isSymLink());
  EXPECT_TRUE(QFileInfo(middle).isSymLink()) << "the middle link is not replaced";
  EXPECT_EQ(QFile::permissions(elsewhere) & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  QSettings target(elsewhere, QSettings::IniFormat);
  EXPECT_EQ(target.value("Company Info/City").toString(), "Springfield");
  EXPECT_EQ(target.value("Company Info/Name").toString(), "Acme");
  EXPECT_EQ(QDir(dir_.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"WareloomStandard.ini"});
}

// "k=," and a NUL byte, as a damaged line of a hand-edited file holds them,
// wherever the line is: it reads as text, stays byte for byte, and every save
// goes on.
TEST_F(SettingsStoreTest, ADamagedLineReadsAsTextAndNeverStopsASave) {
  const QByteArray damaged = Bytes("k=,\0");
  const struct {
    const char* where;
    QByteArray file;
  } files[] = {
      {"in the section saved to", "[Company%20Info]\nName=Acme\n" + damaged + "\nCity=X\n"},
      {"in another section", "[Database]\n" + damaged + "\n[Company%20Info]\nName=Acme\n"},
      {"last, without a line end", "[Company%20Info]\nName=Acme\n" + damaged},
      {"before any section", damaged + "\n[Company%20Info]\nName=Acme\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.where);
    PutFile(f.file);
    for (const char* tel : {"555", "556"}) {
      EXPECT_EQ(FailureOf([&] { SettingsStore(Folder()).WriteString("Company Info", "Tel", tel); }),
                "");
      EXPECT_TRUE(FileBytes().contains(damaged + '\n') || FileBytes().endsWith(damaged));
    }
    SettingsStore store(Folder());
    EXPECT_EQ(store.ReadString("Company Info", "Tel", ""), "556");
    EXPECT_EQ(store.ReadString("Company Info", "Name", ""), "Acme");
  }
  PutFile("[Company%20Info]\n" + damaged + "\n");
  EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "k", "dflt"), ", ")
      << "the text up to the NUL";
}

// A line that runs on into the lines after it (a quote never closed) would
// swallow what the save adds: the save is refused naming that line and its
// key, and the file stays byte for byte.
TEST_F(SettingsStoreTest, ASaveThatALineWouldSwallowIsRefusedNamingThatLine) {
  const QByteArray file = "[Company%20Info]\nName=Acme\nAddress=\"Main St\nCity=Springfield\n";
  PutFile(file);
  const QString expected =
      "Failed to set data for 'Address'\nLine 3 of " + StoreFile() +
      " (the value of 'Address') runs on into the lines after it (a quote that is not closed, or "
      "a backslash at its end): correct or remove that line, then save again.";
  EXPECT_EQ(FailureOf([&] { SettingsStore(Folder()).WriteString("Company Info", "Tel", "555"); }),
            expected);
  EXPECT_EQ(FileBytes(), file);
  // A value that is there is set in its own line, which swallows nothing.
  SettingsStore(Folder()).WriteString("Company Info", "Name", "Acme Ltd");
  EXPECT_EQ(SettingsStore(Folder()).ReadString("Company Info", "Name", ""), "Acme Ltd");
}

// Save Setup writes forty values: the file is read once under the lock and
// replaced once, and the store's later reads need no read of the file. A
// store's reads read the file once, and again after another program saved.
TEST_F(SettingsStoreTest, ABatchReadsAndReplacesTheFileOnceAndReadsComeFromMemory) {
  QByteArray file = "[Company%20Info]\nName=Acme\n[Other]\n";
  for (int i = 0; i < 5000; ++i) file += "key" + QByteArray::number(i) + "=value\n";
  PutFile(file);
  SettingsStore store(Folder());
  SettingsStoreCounts before = SettingsStoreCountsSoFar();
  store.WriteTogether([&] {
    for (int i = 0; i < 40; ++i) {
      store.WriteString(i % 2 ? keys::kCompanyInfo : keys::kSiteSetup, QString("k%1").arg(i),
                        QString("v%1").arg(i));
    }
  });
  EXPECT_EQ(Since(before).loads, 1);
  EXPECT_EQ(Since(before).saves, 1);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(
        store.ReadString(i % 2 ? keys::kCompanyInfo : keys::kSiteSetup, QString("k%1").arg(i), ""),
        QString("v%1").arg(i));
  }
  EXPECT_EQ(Since(before).loads, 1) << "reads after the save come from memory";

  SettingsStore other(Folder());
  before = SettingsStoreCountsSoFar();
  for (int i = 0; i < 25; ++i) EXPECT_EQ(other.ReadString("Other", "key4999", ""), "value");
  EXPECT_EQ(Since(before).loads, 1);
  SettingsStore(Folder()).WriteString(keys::kCompanyInfo, keys::kName, "Acme Ltd");
  before = SettingsStoreCountsSoFar();
  EXPECT_EQ(other.ReadString(keys::kCompanyInfo, keys::kName, ""), "Acme Ltd");
  EXPECT_EQ(other.ReadString(keys::kCompanyInfo, "k1", ""), "v1");
  EXPECT_EQ(Since(before).loads, 1) << "read again once the file changed";

  // A batch reads its own values, and one that fails part way still saves
  // what it set before.
  EXPECT_THROW(store.WriteTogether([&] {
    store.WriteString(keys::kCompanyInfo, keys::kCity, "Springfield");
    EXPECT_EQ(store.ReadString("company info", "CITY", ""), "Springfield");
    throw std::runtime_error("the password could not be sealed");
  }),
               std::runtime_error);
  EXPECT_EQ(SettingsStore(Folder()).ReadString(keys::kCompanyInfo, keys::kCity, ""), "Springfield");
}

// A file system that loses the end of the new file's write without a word:
// the file read back does not hold what was written, and the store stays
// byte for byte.
TEST_F(SettingsStoreTest, ASaveCutShortAtALineEndIsRefusedAndTheStoreStaysByteForByte) {
  const QByteArray file = "[Company%20Info]\nName=Acme\nCity=Springfield\n";
  const qsizetype afterName = QByteArray("[Company%20Info]\nName=Acme Ltd\n").size();
  for (qsizetype keep : {afterName, qsizetype{0}}) {
    SCOPED_TRACE(keep);
    PutFile(file);
    platform::InjectShortWrite(1, static_cast<size_t>(keep));
    EXPECT_EQ(
        FailureOf([&] { SettingsStore(Folder()).WriteString("Company Info", "Name", "Acme Ltd"); }),
        "Failed to set data for 'Name'");
    platform::ClearFaults();
    EXPECT_EQ(FileBytes(), file);
    EXPECT_EQ(FolderEntries(), QStringList{"WareloomStandard.ini"});
  }
}

TEST_F(SettingsStoreTest, TheUsersStoreIsInTheConfigurationFolder) {
  const QString home = dir_.filePath("home");
  ScopedEnv homeEnv("HOME", QFile::encodeName(home).constData());
  {
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(Folder()).constData());
    SettingsStore store;
    EXPECT_EQ(store.FileName(), StoreFile());
    store.WriteString(keys::kCompanyInfo, keys::kName, "Acme");
    EXPECT_EQ(SettingsStore(Folder()).ReadString(keys::kCompanyInfo, keys::kName, ""), "Acme");
  }
  // A relative value is ignored, as the XDG rules say: the store is the
  // home folder's, wherever the program was started.
  ScopedEnv config("XDG_CONFIG_HOME", "config");
  SettingsStore store;
  EXPECT_EQ(store.FileName(), home + "/.config/WareloomStandard.ini");
  store.WriteString(keys::kCompanyInfo, keys::kName, "Home");
  EXPECT_EQ(SettingsStore(home + "/.config").ReadString(keys::kCompanyInfo, keys::kName, ""),
            "Home");
}

TEST(ColumnsForTest, NumberOfTheLastFilledHeading) {
  const struct {
    std::array<QString, 5> headings;
    int columns;
  } cases[] = {
      {{"", "", "", "", ""}, 0},          {{"Name", "", "", "", ""}, 1},
      {{"Name", "", "Price", "", ""}, 3}, {{"", "", "", "", "Notes"}, 5},
      {{"a", "b", "c", "d", "e"}, 5},     {{" ", "", "", "", ""}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColumnsFor(c.headings), c.columns) << c.headings[0].toStdString();
  }
}

}  // namespace
}  // namespace wareloom
