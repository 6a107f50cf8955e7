#include "catalog/build_local.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include "catalog/page_text.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "platform/clock.h"
#include "platform/code_pages.h"
#include "platform/whole_file.h"
#include "settings/ansi_text.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {

EFCreateError::EFCreateError(const QString& fileName)
    : std::runtime_error((QStringLiteral("Cannot create file ") + fileName).toStdString()) {}

std::string ToPageText(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (char32_t c : text.toUcs4()) AppendPageChar(bytes, c);
  return bytes;
}

CatalogPageSettings ReadCatalogSettings(const SettingsStore& store) {
  const QString empty;
  auto text = [&](const char* section, const char* key) {
    return ToPageText(store.ReadString(section, key, empty));
  };
  CatalogPageSettings s;
  s.name = text(keys::kCompanyInfo, keys::kName);
  s.address = text(keys::kCompanyInfo, keys::kAddress);
  s.city = text(keys::kCompanyInfo, keys::kCity);
  s.prov = text(keys::kCompanyInfo, keys::kProv);
  s.pcode = text(keys::kCompanyInfo, keys::kPcode);
  s.tel = text(keys::kCompanyInfo, keys::kTel);
  s.email = text(keys::kCompanyInfo, keys::kEmail);
  s.pageTitle = text(keys::kWebPageSetup, keys::kPageTitle);
  s.pageColor = text(keys::kWebPageSetup, keys::kPageColor);
  s.pageFontColor = text(keys::kWebPageSetup, keys::kPageFontColor);
  s.pageHeading = text(keys::kWebPageSetup, keys::kPageHeading);
  s.pageParagraph = text(keys::kWebPageSetup, keys::kPageParagraph);
  s.tableHeadingFontColor = text(keys::kTableSetup, keys::kTableHeadingFontColor);
  s.tableHeadingBkColor = text(keys::kTableSetup, keys::kTableHeadingBkColor);
  s.tableCellFontColor = text(keys::kTableSetup, keys::kTableCellFontColor);
  s.tableCellBkColor = text(keys::kTableSetup, keys::kTableCellBkColor);
  std::array<QString, 5> headings;
  for (size_t i = 0; i < 5; ++i) {
    headings[i] = store.ReadString(keys::kDatabase, keys::kHeadingKeys[i], empty);
    s.headings[i] = ToPageText(headings[i]);
  }
  s.columns = store.ReadInteger(keys::kDatabase, keys::kColumns, ColumnsFor(headings));
  return s;
}

std::string TodayText() {
  // The user's short date format as the application handed it to the engine
  // at start (from the locale; M/d/yy for the C locale), in Qt's notation.
  std::string format;
  if (vestrel::EngineStarted()) format = vestrel::EngineOptions().shortDateFormat;
  if (format.empty()) format = "M/d/yy";
  // One reading of the platform clock, which tests can set.
  const platform::LocalDateTime now = platform::Now();
  return ToPageText(QDate(now.year, now.month, now.day).toString(FromAnsi(format)));
}

void WritePageFile(const QString& fileName, const std::string& bytes) {
  // Not synced: the page is rebuilt from the table at any time, and the
  // replacement already keeps a killed or failed build from leaving half a
  // page.
  if (platform::ReplaceFileWhole(QFile::encodeName(fileName).toStdString(), bytes) != 0)
    throw EFCreateError(fileName);
}

void BuildLocal(dataset::TDataSet& products, LineList& memo, const SettingsStore& store,
                const std::function<void(const QString& message)>& inform) {
  CatalogPageSettings settings = ReadCatalogSettings(store);
  // The product dataset hands out its text in the Windows page of its
  // table's script (Windows-1252 for a table of Wareloom's own), where a
  // character of the table's own page may have no place; the character
  // fields are read in the table's page instead.
  auto textPages = [&products] {
    ProductTextPages pages;
    if (auto* table = dynamic_cast<vestrel::TVestrelDataSet*>(&products)) {
      pages.text = table->TextCodePage();
      const int stored = table->TableCodePage();
      pages.stored =
          table->TranslateASCII() && platform::IsSupportedCodePage(stored) ? stored : pages.text;
    }
    return pages;
  };
  {
    // The page is a snapshot of the table: read in blocks, views told at the end.
    const dataset::TSnapshotWalk walk(products);
    BuildCatalogPage(settings, TodayText(), products, memo, textPages);
  }
  // A working directory that is gone has no path: the page must not land
  // in the root folder instead.
  QString folder = QDir::currentPath();
  QString fileName = QString::fromLatin1(kCatalogFileName);
  if (folder.isEmpty() || !QDir(folder).exists()) throw EFCreateError(fileName);
  WritePageFile(QDir(folder).absoluteFilePath(fileName), memo.Text());
  if (inform) inform(QString::fromLatin1(kCatalogCreated));
}

}  // namespace wareloom
