// The modern page against tools of its own (catalog/modern_page_check.py):
// html5lib's strict parser, tidy -e and a JSON-LD reader, on the golden
// pages and on a page built from texts that try to break out of their
// elements. The reader's view must be the texts as typed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "catalog/build_local.h"
#include "catalog/dbf_fixture_test.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "products/product_table.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

// What one run of the checker gave: its exit code and everything it printed.
struct Checked {
  // -1 means that there was no proper result. It stays when the checker doesn't finish in time and
  // is set again after a crash, so neither can pass for exit code 0.
  int status = -1;
  QByteArray output;
};

// Runs the Python checker on the given pages, which follow the script as its arguments, and waits
// up to two minutes for it.
Checked Check(const QStringList& pages) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{WARELOOM_MODERN_PAGE_CHECK} + pages);
  Checked c;
  if (!p.waitForFinished(120000)) return c;
  c.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // The error stream is added so that a failed expectation can show it. After a successful run the
  // output is parsed as JSON, so a checker that also wrote a warning there would make the parse
  // give an empty object.
  c.output = p.readAllStandardOutput() + p.readAllStandardError();
  return c;
}

TEST(ModernPagePeer, GoldenPagesPassTheStrictParserTidyAndTheJsonLdCheck) {
  const QStringList pages = QDir(WARELOOM_CATALOG_TESTDATA).entryList({"modern_*.htm"});
  // Without the count, a wrong or empty folder would let the loop run zero times and the test
  // pass. A golden page added or removed changes this number.
  ASSERT_EQ(pages.size(), 8);
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    // One run per page, so that a failure names its page; entryList gives bare file names, so the
    // folder goes in front again.
    const Checked c = Check({QString(WARELOOM_CATALOG_TESTDATA) + "/" + page});
    EXPECT_EQ(c.status, 0) << c.output.toStdString();
  }
}

TEST(ModernPagePeer, TextsThatTryToEndTheirElementsReachTheReaderAsTyped) {
  QTemporaryDir work, config;
  ASSERT_TRUE(work.isValid() && config.isValid());
  const QString previous = QDir::currentPath();
  // BuildLocal is not told a folder, and the page is later read from the work folder, so that has
  // to be the current one during the build.
  QDir::setCurrent(work.path());
  // The table goes into the engine's program folder and not into a temporary one, which is why it
  // is removed by hand below, before the first assertion on the result can end the test.
  const QString table =
      QString::fromStdString(vestrel::EngineOptions().programFolder) + "/catalog.dbf";
  // Code page 437 bytes: "Caf\x82" is e acute; \x01 is a control character.
  ASSERT_TRUE(testing::WriteCharacterTable(
      table.toStdString(), {{"ITEM", 30}, {"SIZE", 20}, {"PRICE", 20}},
      {{false, {"</script><!--<script>", "\"9\" & <b>", "Caf\x82\x01"}},
       {false, {"</style></table>", "", "9,50"}}}));
  SettingsStore store(config.path());
  auto put = [&](const char* section, const char* key, const char* utf8) {
    store.WriteString(section, key, QString::fromUtf8(utf8));
  };
  put(keys::kCompanyInfo, keys::kName, "Brook & Sons </address><script>");
  put(keys::kCompanyInfo, keys::kCity, "Z\u00fcrich");
  put(keys::kCompanyInfo, keys::kTel, "+41 44 555 01 99");
  put(keys::kCompanyInfo, keys::kEmail, "o'neil\"&co@brook.example");
  put(keys::kWebPageSetup, keys::kPageTitle, "</title><script>alert(1)</script>");
  put(keys::kWebPageSetup, keys::kPageHeading, "\u03a9 \"Tools\" \U0001F528");
  put(keys::kWebPageSetup, keys::kPageParagraph, "One <b>bold</b>\r\nTwo & \"three\"");
  // No colour name, and with a quote and a bracket that would end an attribute and its tag. No
  // expectation below asks for it; the checker's exit code covers it.
  put(keys::kWebPageSetup, keys::kPageColor, "white\"><script>");
  put(keys::kWebPageSetup, keys::kPageStyle, "modern");
  put(keys::kWebPageSetup, keys::kPageLanguage, "de-CH");
  // Column names also go into the style sheet as the labels of the cards, hence the end tag of
  // style here. The quotes in the second name and the final backslash in the third would end or
  // escape the end of a quoted string, in CSS as in JSON.
  put(keys::kDatabase, keys::kField1, "Item</style>");
  put(keys::kDatabase, keys::kField2, "Size \"cm\"");
  put(keys::kDatabase, keys::kField3, "Price\\");
  store.WriteInteger(keys::kDatabase, keys::kColumns, 3);
  vestrel::TVestrelDataSet products;
  SetUpProductTable(products);
  BuildLocal(products, store, nullptr);
  const Checked c = Check({work.filePath("catalog.htm")});
  QDir::setCurrent(previous);
  QFile::remove(table);
  ASSERT_EQ(c.status, 0) << c.output.toStdString();

  const QJsonObject seen = QJsonDocument::fromJson(c.output).object();
  EXPECT_EQ(seen["lang"].toString(), "de-CH");
  EXPECT_EQ(seen["title"].toString(), "</title><script>alert(1)</script>");
  EXPECT_EQ(seen["heading"].toString(), QString::fromUtf8("\u03a9 \"Tools\" \U0001F528"));
  // The paragraph's CR LF comes out as one space in the description, while its tags stay text.
  EXPECT_EQ(seen["description"].toString(), "One <b>bold</b> Two & \"three\"");
  EXPECT_EQ(seen["og"].toObject()["og:title"].toString(), "</title><script>alert(1)</script>");
  EXPECT_EQ(seen["headings"].toArray(), (QJsonArray{"Item</style>", "Size \"cm\"", "Price\\"}));
  EXPECT_EQ(seen["rows"].toArray(), (QJsonArray{QJsonArray{"</script><!--<script>", "\"9\" & <b>",
                                                           QString::fromUtf8("Caf\u00e9\ufffd")},
                                                QJsonArray{"</style></table>", "", "9,50"}}))
      << "a control character shows as the replacement character";
  const QJsonArray products_ = seen["products"].toArray();
  ASSERT_EQ(products_.size(), 2);
  EXPECT_EQ(products_[0].toObject()["name"].toString(), "</script><!--<script>");
  EXPECT_EQ(products_[0].toObject()["properties"].toObject()["Price\\"].toString(),
            QString::fromUtf8("Caf\u00e9\u0001"))
      << "the JSON-LD keeps it";
  // Of the second row's three fields the first is the product's name and SIZE is empty, which
  // leaves the price.
  EXPECT_EQ(products_[1].toObject()["properties"].toObject().keys(), QStringList{"Price\\"})
      << "an empty value is no property";
  const QJsonObject shop = seen["store"].toObject();
  EXPECT_EQ(shop["name"].toString(), "Brook & Sons </address><script>");
  EXPECT_EQ(shop["address"].toObject()["addressLocality"].toString(),
            QString::fromUtf8("Z\u00fcrich"));
  EXPECT_EQ(shop["email"].toString(), "o'neil\"&co@brook.example");
  EXPECT_EQ(seen["address"].toArray().first().toString(), "Brook & Sons </address><script>");
  // The phone link loses the blanks of the number. In the mail link ', " and & become %27, %22 and
  // %26, while @ stays as it is.
  EXPECT_EQ(
      seen["links"].toArray(),
      (QJsonArray{"tel:+41445550199", "mailto:o%27neil%22%26co@brook.example", kHomePageAddress}));
  EXPECT_TRUE(seen["search_hidden"].toBool()) << "until the script shows it";
}

}  // namespace
}  // namespace wareloom
