// wareloom-cli end to end: the program copied into a temporary program
// folder with a product table written by python3-dbf, a temporary home for
// its settings and password key, a page that html5lib reads as a browser
// does, and an upload to pyftpdlib on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "engine/services/lock_holder_test.h"
#include "products/engine_error_words.h"
#include "publish/peer/test_servers.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

// The stored settings and the test server's command line share these. WriteSettings takes the
// password as an argument instead, so a test can store a wrong one while the server still expects
// kPassword.
const char kUser[] = "shop";
const char kPassword[] = "Cli-Secret-42";

// A file that cannot be opened reads as "<missing>", not as empty, so a comparison with expected
// bytes fails with a telling value. Two unreadable files would compare equal, so when two reads
// are compared, the test must also make sure that the file is there.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct CliRun {
  // Stays -1 when the program did not start, ran out of time or crashed. It lies outside the
  // program's own statuses 0, 1 and 2, so such a run cannot pass for a refusal.
  int status = -1;
  QString out;
  QString err;
};

class WareloomCliTest : public testing::Test {
 protected:
  // The program is copied so that its program folder is a temporary one, where a test can put
  // catalog.dbf or leave it out. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && program_.isValid() && work_.isValid());
    cli_ = program_.filePath("wareloom-cli");
    ASSERT_TRUE(QFile::copy(WARELOOM_CLI, cli_));
    // The owner's execute bit is added to the bits the copy already has, since the copy is started
    // as a program.
    QFile::setPermissions(cli_, QFile::permissions(cli_) | QFile::ExeOwner);
    // The system environment is the base, and the home and XDG folders are then replaced, so a run
    // neither reads nor changes the settings of whoever runs the tests. The C locale keeps the
    // expected output independent of the machine's language.
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("HOME", home_.path());
    env_.insert("XDG_CONFIG_HOME", ConfigFolder());
    env_.insert("XDG_DATA_HOME", home_.filePath("data"));
    env_.insert("LC_ALL", "C");
    env_.insert("LANG", "C");
  }

  // These two paths must agree with the XDG variables set in SetUp: the tests write settings and
  // the key here directly, and the program finds them through its environment.
  QString ConfigFolder() const { return home_.filePath("config"); }
  QString KeyFile() const { return home_.filePath("data/wareloom/vault.key"); }

  // Runs the copied program to its end in work_, which is not the program folder. A relative file
  // name or a page that turned up in the wrong one of the two would therefore be noticed.
  CliRun Cli(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setWorkingDirectory(work_.path());
    p.start(cli_, args);
    CliRun run;
    if (!p.waitForFinished(60000)) return run;
    // The exit code means something only after a normal exit, so a crash is turned into -1 first.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
  }

  // Standard error is joined to the answer so that a failed script explains itself in the
  // assertion message. On success read-page's answer is parsed as JSON, so the script must then
  // print nothing else.
  static QByteArray Python(const QStringList& args, int* status) {
    QProcess p;
    p.start("/usr/bin/python3", args);
    p.waitForFinished(60000);
    *status = p.exitCode();
    return p.readAllStandardOutput() + p.readAllStandardError();
  }

  // Writes a complete set of settings for build and FTP upload. Calling it again with another
  // password changes just the login, as the upload test does.
  void WriteSettings(const QString& password) {
    SettingsStore store(ConfigFolder());
    store.WriteString(keys::kCompanyInfo, keys::kName, "Brook Furniture");
    store.WriteString(keys::kCompanyInfo, keys::kAddress, "4 Mill Lane");
    store.WriteString(keys::kCompanyInfo, keys::kCity, "Kingston");
    store.WriteString(keys::kCompanyInfo, keys::kEmail, "sales@brook.example");
    store.WriteString(keys::kWebPageSetup, keys::kPageTitle, "Brook Catalog");
    store.WriteString(keys::kWebPageSetup, keys::kPageHeading, "Our Furniture");
    store.WriteString(keys::kDatabase, keys::kField1, "Item");
    store.WriteString(keys::kDatabase, keys::kField2, "Size");
    store.WriteString(keys::kDatabase, keys::kField3, "Price");
    // The column count goes with the three headings above and the three fields of the make-table
    // table. A count of 4 over the same table makes the build fail, which a later test relies on.
    store.WriteInteger(keys::kDatabase, keys::kColumns, 3);
    store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
    store.WriteString(keys::kSiteSetup, keys::kUserName, kUser);
    store.WriteString(keys::kSiteSetup, keys::kRemoteDirectory, "shop/");
    // The password is stored through the vault, not as a plain setting. The key file must be the
    // one in the program's data folder, or the program could not read the password back for the
    // login.
    PasswordVault(KeyFile(), "/etc/machine-id").WriteRemotePassword(store, password);
  }

  // Three separate folders: the user's home, the program with its table, and the working
  // directory. They are removed with the fixture, so tests share no files.
  QTemporaryDir home_;
  QTemporaryDir program_;
  QTemporaryDir work_;
  QString cli_;
  QProcessEnvironment env_;
};

TEST_F(WareloomCliTest, BuildWritesAPageABrowserReadsAndUploadSendsIt) {
  int status = 0;
  QByteArray said =
      Python({WARELOOM_CLI_PEER_CHECK, "make-table", program_.filePath("catalog.dbf")}, &status);
  ASSERT_EQ(status, 0) << said.toStdString();
  WriteSettings(kPassword);

  CliRun build = Cli({"build"});
  EXPECT_EQ(build.status, 0) << build.err.toStdString();
  EXPECT_EQ(build.out, "catalog.htm created\n");
  EXPECT_EQ(build.err, "");
  QString page = work_.filePath("catalog.htm");
  ASSERT_TRUE(QFile::exists(page)) << "written in the working directory";

  QByteArray json = Python({WARELOOM_CLI_PEER_CHECK, "read-page", page}, &status);
  ASSERT_EQ(status, 0) << json.toStdString();
  QJsonObject seen = QJsonDocument::fromJson(json).object();
  EXPECT_EQ(seen["title"].toString(), "Brook Catalog");
  EXPECT_EQ(seen["heading"].toString(), "Our Furniture");
  // The first row holds the headings from the settings, not the table's field names: the page
  // shows "Item" where the export writes "ITEM".
  QJsonArray rows = seen["rows"].toArray();
  ASSERT_EQ(rows.size(), 3) << json.toStdString();
  EXPECT_EQ(rows[0].toArray(), (QJsonArray{"Item", "Size", "Price"}));
  EXPECT_EQ(rows[1].toArray(),
            (QJsonArray{QString::fromUtf8("Caf\u00e9 table"), "120 cm", "249.00"}));
  EXPECT_EQ(rows[2].toArray(), (QJsonArray{QString::fromUtf8("Gr\u00fcn chair"), "45 cm", "89.50"}))
      << "the deleted record is left out";
  QJsonArray company = seen["company"].toArray();
  ASSERT_GE(company.size(), 2);
  EXPECT_EQ(company[0].toString(), "Brook Furniture");
  EXPECT_EQ(company[1].toString(), "4 Mill Lane");
  EXPECT_EQ(seen["links"].toArray(), QJsonArray{"mailto:sales@brook.example"});

  // Upload to a real server on 127.0.0.1.
  QTemporaryDir server;
  QDir().mkpath(server.filePath("root/shop"));
  QProcess ftp;
  ftp.setStandardErrorFile(server.filePath("server.err"));
  ftp.start("/usr/bin/python3",
            {WARELOOM_FTP_TEST_SERVER, server.filePath("root"), server.filePath("commands.log"),
             kUser, kPassword, "--seconds", "60"});
  // The server announces its port as its first line of output. Waiting for that line also makes
  // sure that it is up before the upload connects.
  ASSERT_TRUE(ftp.waitForReadyRead(15000));
  QString port = QString::fromLatin1(ftp.readLine().trimmed());
  CliRun upload = Cli({"upload", "--port", port});
  EXPECT_EQ(upload.status, 0) << upload.err.toStdString();
  EXPECT_EQ(upload.out, " catalog.htm has been uploaded \n");
  // The transfer is in FTP's text mode, so the server stores its own line ends: the 9 bytes of
  // "</HTML>\r\n" in the page would arrive as 8. The page is converted the same way before
  // comparing.
  EXPECT_EQ(ReadAll(server.filePath("root/shop/catalog.htm")), ReadAll(page).replace("\r\n", "\n"));

  // A wrong password: status 1, the server's reply, not the password.
  WriteSettings("Wrong-Password-9");
  CliRun refused = Cli({"upload", "--port", port});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.startsWith("Cannot log in to 127.0.0.1: 530"))
      << refused.err.toStdString();
  EXPECT_FALSE(refused.err.contains("Wrong-Password-9"));
  // The server is stopped before its log is read, so no more commands can be added to it.
  ftp.kill();
  ftp.waitForFinished(5000);
  QStringList commands =
      QString::fromUtf8(ReadAll(server.filePath("commands.log"))).split('\n', Qt::SkipEmptyParts);
  // Keeps the first word of each command, so "PASS Cli-Secret-42" becomes "PASS" and ports or file
  // names do not matter.
  for (QString& c : commands) c = c.section(' ', 0, 0);
  // Two sessions in a row. The first five commands are the upload; the last three are the refused
  // login, which sends no STOR but still ends with QUIT. There is no TYPE command, so the transfer
  // stays in FTP's default text mode.
  EXPECT_EQ(commands,
            (QStringList{"USER", "PASS", "PORT", "STOR", "QUIT", "USER", "PASS", "QUIT"}));
}

TEST_F(WareloomCliTest, BuildStyleOptionOverridesThePageStyleSettingForOneBuild) {
  int status = 0;
  QByteArray said =
      Python({WARELOOM_CLI_PEER_CHECK, "make-table", program_.filePath("catalog.dbf")}, &status);
  ASSERT_EQ(status, 0) << said.toStdString();
  WriteSettings(kPassword);
  // Both opening texts below are exactly 15 characters long, so the first 15 bytes tell the two
  // styles apart.
  auto pageStart = [&] { return ReadAll(work_.filePath("catalog.htm")).left(15); };
  const QByteArray classic = "<!-- Built with", modern = "<!DOCTYPE html>";
  // The option wins over the setting in both directions. The last case shows that the setting is
  // compared with its case: "Modern" is not "modern" and gives the classic page.
  const struct {
    const char* setting;  // nullptr: none stored
    QStringList args;
    QByteArray page;
  } cases[] = {
      {nullptr, {"build"}, classic},  {nullptr, {"build", "--style", "modern"}, modern},
      {"modern", {"build"}, modern},  {"modern", {"build", "--style", "classic"}, classic},
      {"Modern", {"build"}, classic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + " with " + (c.setting ? c.setting : "none"));
    SettingsStore store(ConfigFolder());
    // The cases share one settings folder, so each writes the setting again; otherwise a value
    // from an earlier case would still be in force.
    store.WriteString(keys::kWebPageSetup, keys::kPageStyle, c.setting ? c.setting : "");
    CliRun build = Cli(c.args);
    EXPECT_EQ(build.status, 0) << build.err.toStdString();
    EXPECT_EQ(build.out, "catalog.htm created\n");
    EXPECT_EQ(pageStart(), c.page);
  }
  // A style that is neither is a usage error and writes nothing.
  QFile::remove(work_.filePath("catalog.htm"));
  // The page was removed just before, so its absence at the end proves that none of these three
  // runs built one. The last run uses an option that belongs to upload.
  EXPECT_EQ(Cli({"build", "--style", "fancy"}).status, 2);
  EXPECT_EQ(Cli({"build", "--style"}).status, 2);
  EXPECT_EQ(Cli({"build", "--port", "21"}).status, 2);
  EXPECT_FALSE(QFile::exists(work_.filePath("catalog.htm")));
}

TEST_F(WareloomCliTest, ExportWritesTheTableAsCsvAndImportAppendsAFileOrRefusesIt) {
  int status = 0;
  const QString table = program_.filePath("catalog.dbf");
  QByteArray said = Python({WARELOOM_CLI_PEER_CHECK, "make-table", table}, &status);
  ASSERT_EQ(status, 0) << said.toStdString();

  // A relative name is taken from the working directory.
  CliRun exported = Cli({"export", "products.csv"});
  EXPECT_EQ(exported.status, 0) << exported.err.toStdString();
  // The message gives the full path although a relative name was passed, and the count leaves out
  // the deleted record.
  EXPECT_EQ(exported.out, "2 records exported to " + work_.filePath("products.csv") + "\n");
  EXPECT_EQ(ReadAll(work_.filePath("products.csv")),
            QByteArray("ITEM,SIZE,PRICE\r\nCaf\xC3\xA9 table,120 cm,249.00\r\n"
                       "Gr\xC3\xBCn chair,45 cm,89.50\r\n"));

  // A column that matches no field: status 1, the problem, the table as it was.
  const QByteArray before = ReadAll(table);
  QFile bad(work_.filePath("bad.csv"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("ITEM,COLOUR\nStool,red\n");
  bad.close();
  CliRun refused = Cli({"import", "bad.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "field SIZE has no column in the file: it is left blank\n"
            "field PRICE has no column in the file: it is left blank\n"
            "line 1, column 2: column \"COLOUR\" matches no field of the table\n"
            "Nothing was imported.\n");
  EXPECT_EQ(ReadAll(table), before);

  // A spreadsheet's semicolon file in Windows-1252.
  QFile good(work_.filePath("good.csv"));
  ASSERT_TRUE(good.open(QIODevice::WriteOnly));
  // The byte FC is u with diaeresis in Windows-1252 but not valid UTF-8, and the export below
  // returns it as C3 BC. The lower-case headings still match the fields. The price comes back as
  // the same text, in quotes because it contains the comma that separates exported columns.
  good.write("item;size;price\r\nSt\xFChl;40 cm;19,90\r\n");
  good.close();
  CliRun imported = Cli({"import", work_.filePath("good.csv")});
  EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
  EXPECT_EQ(imported.out, "1 record imported\n");
  EXPECT_EQ(Cli({"export", "products.csv"}).status, 0);
  EXPECT_TRUE(ReadAll(work_.filePath("products.csv")).endsWith("St\xC3\xBChl,40 cm,\"19,90\"\r\n"));

  EXPECT_EQ(Cli({"import"}).status, 2);
  EXPECT_EQ(Cli({"export", "a.csv", "b.csv"}).status, 2);
}

TEST_F(WareloomCliTest, ImportSaysWhatItRoundsAndWhyAFileCannotGoIn) {
  int status = 0;
  const QString table = program_.filePath("catalog.dbf");
  QByteArray said = Python({WARELOOM_CLI_PEER_CHECK, "make-priced-table", table}, &status);
  ASSERT_EQ(status, 0) << said.toStdString();
  const QByteArray before = ReadAll(table);
  // The file is closed when the lambda returns, so the bytes are on disk before the program is
  // started.
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(work_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };

  // A number that could be read two ways (on line 4: the quoted line break
  // before it counts).
  write("bad.csv", "ITEM,PRICE\r\nStool,1.239\r\n\"Desk\x1B[2J\r\",\"1,234\"\r\n");
  CliRun refused = Cli({"import", "bad.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.endsWith(
      "line 4, column 2 (PRICE): \"1,234\" is ambiguous, a thousands separator or a decimal "
      "comma: write 1234 or 1.234\nNothing was imported.\n"))
      << refused.err.toStdString();
  EXPECT_EQ(ReadAll(table), before);

  // Control characters of the file reach the terminal as escapes.
  write("esc.csv", "ITEM,PR\x1B]0;owned\x07ICE\nStool,1\n");
  CliRun escaped = Cli({"import", "esc.csv"});
  EXPECT_EQ(escaped.status, 1);
  // The escape byte 1B must come out as the four characters \x1B and the bell as \x07, so a
  // crafted heading cannot act on the terminal that shows the message.
  EXPECT_TRUE(escaped.err.contains("column \"PR\\x1B]0;owned\\x07ICE\" matches no field"))
      << escaped.err.toStdString();
  EXPECT_FALSE(escaped.err.contains(QChar(0x1B)) || escaped.err.contains(QChar(0x07)));

  // With two decimals 1.239 becomes 1.24 and counts as rounded. "1,234.5" has both separators, so
  // it is clearly 1234.5; it is stored as 1234.50, which loses nothing and is not counted. The
  // note goes to standard error, yet the status is 0.
  write("good.csv", "ITEM,PRICE\nStool,1.239\nDesk,\"1,234.5\"\n");
  CliRun imported = Cli({"import", "good.csv"});
  EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
  EXPECT_EQ(imported.out, "2 records imported, 1 number rounded to the decimals of its field\n");
  EXPECT_EQ(imported.err,
            "1 number has more decimals than its field keeps and is rounded, as the preview "
            "shows: line 2, column 2 (PRICE): \"1.239\" is stored as 1.24\n");
  EXPECT_EQ(Cli({"export", "products.csv"}).status, 0);
  EXPECT_EQ(ReadAll(work_.filePath("products.csv")),
            QByteArray("ITEM,PRICE\r\nStool,1.24\r\nDesk,1234.50\r\n"));

  // What is no file is refused at once, in words.
  CliRun folder = Cli({"import", work_.path()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, work_.path() + " is a folder, not a CSV file\nNothing was imported.\n");
  // This device has no end, so it must be recognised before reading. A program that tried to read
  // it whole would run into the time limit of Cli and give -1.
  CliRun device = Cli({"import", "/dev/zero"});
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.err,
            "/dev/zero is a device, pipe or socket, not a CSV file\nNothing was imported.\n");
}

TEST_F(WareloomCliTest, ImportIntoATableAnotherProgramHoldsSaysSoInWords) {
  int status = 0;
  const QString table = program_.filePath("catalog.dbf");
  QByteArray said = Python({WARELOOM_CLI_PEER_CHECK, "make-table", table}, &status);
  ASSERT_EQ(status, 0) << said.toStdString();
  QFile csv(work_.filePath("more.csv"));
  ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
  csv.write("ITEM,SIZE,PRICE\nStool,40 cm,19.90\n");
  csv.close();
  const QByteArray before = ReadAll(table);
  // Another program holds the first byte of the table lock's region.
  vestrel::testing::LockHolder holder({"hold-lock", table.toStdString(), "0x40000000", "1"});
  // The answer must be awaited before the import starts, or the import could get in before the
  // lock. The holder lives to the end of the test, so the lock lasts through the run.
  ASSERT_EQ(holder.answer(), "locked");

  CliRun locked = Cli({"import", "more.csv"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "");
  EXPECT_TRUE(locked.err.startsWith(QString(kLockConflictText) + "\n\nVestrel Error 33, "))
      << locked.err.toStdString();
  EXPECT_TRUE(locked.err.endsWith("Nothing was imported: the table is as it was.\n"))
      << locked.err.toStdString();
  EXPECT_EQ(ReadAll(table), before);
}

TEST_F(WareloomCliTest, ATableThatCannotBeUsedIsSaidInWordsAndNothingIsWritten) {
  // No product table yet (the first start of an installed program).
  const QString noTable =
      QString(kNoProductTableText) + "\n\nCannot find file " + program_.path() + "/CATALOG.DBF\n";
  // The import file is valid and present, so the missing table is the one reason left for the
  // import to fail.
  QFile csv(work_.filePath("more.csv"));
  ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
  csv.write("ITEM,SIZE,PRICE\nStool,40 cm,19.90\n");
  csv.close();
  for (const QStringList& args : {QStringList{"build"}, QStringList{"export", "products.csv"},
                                  QStringList{"import", "more.csv"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    CliRun run = Cli(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, noTable);
  }
  EXPECT_FALSE(QFile::exists(work_.filePath("catalog.htm")));
  EXPECT_FALSE(QFile::exists(work_.filePath("products.csv")));

  int status = 0;
  const QString table = program_.filePath("catalog.dbf");
  QByteArray said = Python({WARELOOM_CLI_PEER_CHECK, "make-table", table}, &status);
  ASSERT_EQ(status, 0) << said.toStdString();
  const QByteArray before = ReadAll(table);

  // Four headings over the table's three fields.
  WriteSettings(kPassword);
  // A fourth heading over three fields. Indexes start at 0, so the field that cannot be found is
  // number 3 in the message.
  SettingsStore(ConfigFolder()).WriteString(keys::kDatabase, keys::kField4, "Colour");
  SettingsStore(ConfigFolder()).WriteInteger(keys::kDatabase, keys::kColumns, 4);
  CliRun headings = Cli({"build"});
  EXPECT_EQ(headings.status, 1);
  EXPECT_EQ(headings.err, QString("List index out of bounds (3)\n") + kTooManyHeadingsText + "\n");
  EXPECT_FALSE(QFile::exists(work_.filePath("catalog.htm")));

  // Held open for itself by another program, as a spreadsheet holds a table.
  vestrel::testing::LockHolder holder({"hold-open", table.toStdString(), "0x12"});
  ASSERT_EQ(holder.answer(), "opened");
  const QString heldOpen = QString(kHeldOpenText) + ": " + table + "\n" + kHeldOpenAdvice +
                           "\n\nVestrel Error 32, Subcode 1204  " + table + "\n";
  // Four headings are still set here, yet the build reports just the held table: opening it comes
  // before the headings are matched with its fields.
  for (const QStringList& args : {QStringList{"build"}, QStringList{"export", "products.csv"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    CliRun run = Cli(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, heldOpen);
  }
  EXPECT_FALSE(QFile::exists(work_.filePath("catalog.htm")));
  EXPECT_FALSE(QFile::exists(work_.filePath("products.csv")));
  EXPECT_EQ(ReadAll(table), before);
}

TEST_F(WareloomCliTest, FailuresAndUsageErrorsHaveTheirStatus) {
  // There is no table and there are no settings here, so status 2 instead of 1 shows that the
  // arguments are judged before any work starts.
  EXPECT_EQ(Cli({}).status, 2);
  EXPECT_EQ(Cli({"publish"}).status, 2);
  EXPECT_EQ(Cli({"upload", "--port"}).status, 2);
  EXPECT_EQ(Cli({"upload", "--trust-host-key", "ab:cd"}).status, 2);
  EXPECT_EQ(Cli({"upload", "--trust-host-key"}).status, 2);
  CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.startsWith("usage: wareloom-cli build [--style classic|modern]\n"))
      << help.out.toStdString();
  EXPECT_EQ(help.err, "");
}

// Over SFTP to a real sshd: an unknown host key is refused with its
// fingerprint, the fingerprint given with --trust-host-key is recorded in
// the data folder, and the output, not a terminal, has no progress line.
TEST_F(WareloomCliTest, UploadOverSftpRefusesAnUnknownHostKeyUntilItsFingerprintIsGiven) {
  using namespace testing_servers;
  QString missing =
      MissingForServers({"/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/sbin/useradd"});
  // The test needs a real account and server, so it is skipped, not failed, on a machine without
  // these programs.
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  // Declared before the server that uses it, so it is destroyed after the server.
  TestAccount account;
  ASSERT_TRUE(account.Ready());
  SshServer server(account);
  ASSERT_TRUE(server.Started()) << server.Log().toStdString();
  const QString www = account.MakeFolder("www");
  SettingsStore store(ConfigFolder());
  store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
  store.WriteString(keys::kSiteSetup, keys::kUserName, account.Name());
  store.WriteString(keys::kSiteSetup, keys::kRemoteDirectory, "www");
  store.WriteString(keys::kSiteSetup, keys::kProtocol, "sftp");
  // The port goes into the settings here, so the uploads below need no --port option.
  store.WriteString(keys::kSiteSetup, keys::kPort, QString::number(server.Port()));
  PasswordVault(KeyFile(), "/etc/machine-id").WriteRemotePassword(store, account.Password());
  const QByteArray page = "<HTML>\r\nSFTP page\r\n</HTML>\r\n";
  // Upload sends the page that lies in the working directory, so no table or build is needed.
  ASSERT_TRUE(WriteFile(work_.filePath("catalog.htm"), page));
  const QString fingerprint = server.HostFingerprint();

  CliRun refused = Cli({"upload"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.contains("--trust-host-key " + fingerprint)) << refused.err.toStdString();
  EXPECT_EQ(refused.out, "");
  // The host key is checked before the login, so an unknown server does not get to see the
  // password.
  EXPECT_FALSE(server.Log().contains("userauth-request")) << "no password offered";
  EXPECT_FALSE(QFile::exists(www + "/catalog.htm"));

  CliRun trusted = Cli({"upload", "--trust-host-key", fingerprint});
  EXPECT_EQ(trusted.status, 0) << trusted.err.toStdString();
  EXPECT_EQ(trusted.out, " catalog.htm has been uploaded \n");
  // Unlike the FTP upload, SFTP delivers the page byte for byte, with its \r\n line ends.
  EXPECT_EQ(ReadFile(www + "/catalog.htm"), page);
  EXPECT_TRUE(ReadFile(home_.filePath("data/wareloom/known_hosts")).contains("ssh-ed25519"));
  // Without the option this succeeds because the run before recorded the key.
  CliRun again = Cli({"upload"});
  EXPECT_EQ(again.status, 0) << again.err.toStdString();
}

}  // namespace
}  // namespace wareloom

int main(int argc, char** argv) {
  // Google Test goes first and takes its own flags out of argv; the application object then lives
  // until the last test has run.
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
