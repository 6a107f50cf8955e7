#include "settings/ini_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace wareloom {
namespace {

// The bytes of a literal that may hold NUL bytes.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
  return QByteArray(text, N - 1);
}

// What QSettings reads from `text`: every value of a section as the store
// takes it ("\x01" for a value that is no text), by "section/key".
QHash<QString, QString> QSettingsValues(const QByteArray& text) {
  static int files = 0;
  QTemporaryDir dir;
  // A name used once, so that QSettings' cache of parsed files never answers.
  const QString name = dir.filePath(QStringLiteral("case%1.ini").arg(++files));
  QFile file(name);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  QSettings settings(name, QSettings::IniFormat);
  QHash<QString, QString> values;
  for (const QString& key : settings.allKeys()) {
    // Keys before any section, of sub-groups, or empty.
    if (key.count(u'/') != 1 || key.endsWith(u'/')) continue;
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QString) {
      values.insert(key, value.toString());
    } else if (value.typeId() == QMetaType::QStringList) {
      values.insert(key, value.toStringList().join(QStringLiteral(", ")));
    } else {
      values.insert(key, QStringLiteral("\x01"));
    }
  }
  return values;
}

// The same from the document, for the names QSettings found.
QString DocumentValue(const IniDocument& document, const QString& fullKey) {
  const QString section = fullKey.section(u'/', 0, 0);
  const QString key = fullKey.section(u'/', 1);
  const auto value = document.Value(section, key);
  if (!value) return QStringLiteral("<missing>");
  return value->isText ? value->text : QStringLiteral("\x01");
}

// Files as people and other programs leave them: every value reads as
// QSettings reads it (the peer whose format the store keeps).
TEST(IniDocument, ReadsEveryValueAsQSettingsDoes) {
  const QByteArray files[] = {
      "[Company%20Info]\nName=Acme\nCity=Springfield\n",
      "[s]\r\na=1\r\nb=two words\r\n",                // CR LF
      "[s]\ra=1\rb=2\r",                              // CR alone
      "\xEF\xBB\xBF[s]\na=with a byte order mark\n",  // byte order mark
      "[s]\n  a  =  padded  \n\tb\t=\tx\t\n",
      "[s]\na=x \\t \nb=\\x41\\x4142\nc=\\101\\60\nd=\\q\\z\\\"\\?\\'\\\\\n",
      "[s]\na=\"quoted, with; all = of it\"\nb=\"  kept  \"  \nc=\"a\"b\"c\"\n",
      "[s]\na=Main St, Suite 2\nb=  ,  \nc=\"x, y\", z\n",
      "[s]\na=value ;comment\n;b=commented out\nc=\"in;quotes\" ; after\n",
      "[s]\na=\"runs over\nthe line end\"\nb=after\n",
      "[s]\na=carried \\\non\nb=after\n",
      "[s]\na=@@at\nb=@String(q)\nc=@ByteArray(abc)\nd=@Rect(1 2 3 4)\ne=@Rect(1 2)\n"
      "f=@Invalid()\ng=@Size(1 2)\nh=@Point(1 2)\ni=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x3)\n"
      "j=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0h\\0i)\nk=@Unknown(x)\n",
      "[s]\nN%61me=escaped\nf%U00E9=unicode\nk\xc3\xa9y=raw\nsub\\key=slash\n[a%20b%2F]\nx=1\n",
      "[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n",  // a section twice, a key twice
      "top=1\n[General]\ng=2\n[%General]\nh=3\n[s]\ni=4\n",
      "[s]\nnot a value\n[unclosed\na=1\n[s] trailing\nb=2\n=no key\n",
      "[s]\na=caf\xc3\xa9 \xe2\x82\xac\nb=\"multi\\nline\\r\\n\"\nc=\\0\\x31\n",
      Bytes("[s]\nk=,\0\nafter=1\n"),  // a NUL byte in a damaged list
      "[s]\na=\"never closed\nb=swallowed\n",
      "[s]\na=ends in a backslash\\",
  };
  for (const QByteArray& text : files) {
    SCOPED_TRACE(text.toStdString());
    const IniDocument document(text);
    const QHash<QString, QString> expected = QSettingsValues(text);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      EXPECT_EQ(DocumentValue(document, it.key()), it.value()) << it.key().toStdString();
    }
  }
}

// Lists that QSettings types part by part read as text here: "k=," and a
// NUL byte, as a damaged line holds them, never stop a reader.
TEST(IniDocument, ADamagedListReadsAsText) {
  const IniDocument document(Bytes("[s]\nk=,\0\nq=@String(a,b)\nr=x, @Rect(1 2 3 4)\n"));
  EXPECT_EQ(document.Value("s", "k"), (IniValue{true, QString(", ") + QChar(0)}));
  EXPECT_EQ(document.Value("s", "q"), (IniValue{true, "@String(a, b)"}));
  EXPECT_EQ(document.Value("s", "r"), (IniValue{true, "x, @Rect(1 2 3 4)"}));
}

// Every text and name written reads back the same, here and in QSettings.
TEST(IniDocument, WhatItWritesReadsBackHereAndInQSettings) {
  const QString texts[] = {
      "plain",
      "Main St, Suite 2",
      "a;b#c=d\"e\\f",
      "  padded  ",
      "",
      "@Variant(not a variant)",
      "@@two",
      "line one\r\nline two\r\n",
      QString("nul") + QChar(0) + "1f" + QChar(0),
      QString("\x01\x1f") + "a\x7f\t\v\f\a\b",
      QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xce\xa3"),
      "[Company Info]",
      ";not a comment",
      "\"",
      "\\",
  };
  const QString names[] = {"Company Info", "remote address",
                           "a/b",          "100%",
                           "general",      QString::fromUtf8("Stra\xc3\x9f\x65 \xce\xa3")};
  std::vector<IniAssignment> assignments;
  int i = 0;
  for (const QString& section : names) {
    for (const QString& text : texts) {
      assignments.push_back({section, names[i % std::size(names)] + QString::number(i), text});
      ++i;
    }
  }
  const IniDocument empty;
  const QByteArray written = empty.Edited(assignments);
  const IniDocument document(written);
  EXPECT_EQ(empty.CheckEdited(document, assignments), std::nullopt);
  const QHash<QString, QString> peer = QSettingsValues(written);
  for (const IniAssignment& a : assignments) {
    SCOPED_TRACE((a.section + " / " + a.key).toStdString());
    EXPECT_EQ(document.Value(a.section, a.key), (IniValue{true, a.value}));
    if (a.section.contains(u'/') || a.key.contains(u'/')) continue;  // groups to QSettings
    EXPECT_EQ(peer.value(a.section + u'/' + a.key, "<missing>"), a.value);
  }
}

// A save changes the lines of the values it sets and adds lines for new
// ones; every other byte stays: comments, CR LF, lines no reader
// understands, the spelling of a key that is there, and a last line without
// a line end.
TEST(IniDocument, AnEditChangesOnlyTheLinesOfTheValuesItSets) {
  const QByteArray before = Bytes(
      "; kept by hand\r\n"
      "[Company%20Info]\r\n"
      "N%61me = old ; a comment\r\n"
      "not a value\r\n"
      "k=,\0\r\n"
      "\r\n"
      "[Site%20Setup]\n"
      "user%20name=\"multi\n"
      "line\"\n"
      "[Database]\n"
      "Field1=x");
  const IniDocument document(before);
  const std::vector<IniAssignment> assignments = {
      {"company info", "name", "new, name"},  // there, in another case
      {"Site Setup", "user name", "u"},       // a value over two lines
      {"Company Info", "Tel", "555"},         // new in a section that is there
      {"Database", "Columns", "3"},           // after a last line without a line end
      {"Web Page Setup", "pagetitle", "T"},   // a new section
      {"company info", "TEL", "556"},         // the new value again
  };
  const QByteArray expected = Bytes(
      "; kept by hand\r\n"
      "[Company%20Info]\r\n"
      "N%61me=\"new, name\"; a comment\r\n"
      "not a value\r\n"
      "k=,\0\r\n"
      "Tel=556\n"
      "\r\n"
      "[Site%20Setup]\n"
      "user%20name=u\n"
      "[Database]\n"
      "Field1=x\n"
      "Columns=3\n"
      "\n"
      "[Web%20Page%20Setup]\n"
      "pagetitle=T\n");
  const QByteArray after = document.Edited(assignments);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(document.CheckEdited(IniDocument(after), assignments), std::nullopt);
}

// A line that runs on (a quote never closed, a backslash at the very end)
// would swallow what a save adds after it: the check names that line of the
// old text and its key.
TEST(IniDocument, TheCheckNamesTheLineThatWouldSwallowWhatIsAdded) {
  const struct {
    const char* what;
    QByteArray text;
    IniAssignment assignment;
    IniFault fault;
  } cases[] = {
      {"a quote never closed",
       "[Company%20Info]\nName=Acme\nAddress=\"Main St\nCity=Springfield\n",
       {"Company Info", "Tel", "555"},
       {3, "Address"}},
      {"a backslash at the very end",
       "[Company%20Info]\nName=Acme\\",
       {"Company Info", "Tel", "555"},
       {2, "Name"}},
      {"a header with a quote never closed",
       "[Company%20Info]\nName=Acme\n[Web\"\nx=1\n",
       {"Site Setup", "user name", "u"},
       {3, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const IniDocument document(c.text);
    const std::vector<IniAssignment> assignments = {c.assignment};
    const auto fault = document.CheckEdited(IniDocument(document.Edited(assignments)), assignments);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->line, c.fault.line);
    EXPECT_EQ(fault->key, c.fault.key);
  }
  // A backslash at the end that takes in only the line end before a new
  // section reads the same: no fault.
  for (const char* text : {"[Company%20Info]\nName=Acme\\", "[Company%20Info]\nName=Acme\\\n"}) {
    const IniDocument document(text);
    const std::vector<IniAssignment> assignments = {{"Site Setup", "user name", "u"}};
    EXPECT_EQ(document.CheckEdited(IniDocument(document.Edited(assignments)), assignments),
              std::nullopt)
        << text;
  }
  // A value of the old text that changed is named as well (here: a text not
  // made by Edited, with the old line's value changed).
  const IniDocument document("[s]\na=1\nb=2\n");
  const std::vector<IniAssignment> setA = {{"s", "a", "9"}};
  const auto fault = document.CheckEdited(IniDocument("[s]\na=9\nb=3\n"), setA);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->line, 3);
  EXPECT_EQ(fault->key, "b");
}

TEST(IniDocument, NamesAreFoundExactlyFirstThenInAnyCase) {
  const IniDocument document("[Company%20Info]\nName=1\nNAME=2\n[COMPANY%20INFO]\nx=3\n");
  EXPECT_EQ(document.FindSection("Company Info"), "Company Info");
  EXPECT_EQ(document.FindSection("company info"), "COMPANY INFO") << "first in QSettings' order";
  EXPECT_EQ(document.FindSection("Site Setup"), std::nullopt);
  EXPECT_EQ(document.FindKey("Company Info", "Name"), "Name");
  EXPECT_EQ(document.FindKey("Company Info", "name"), "NAME");
  EXPECT_EQ(document.FindKey("Company Info", "x"), std::nullopt);
  EXPECT_EQ(document.FindSection(""), std::nullopt);
}

}  // namespace
}  // namespace wareloom
