#include "catalog/build_local.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <exception>

#include "catalog/modern_page.h"
#include "catalog/modern_text.h"
#include "catalog/page_stream.h"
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

CatalogPageSettings ReadCatalogSettings(const SettingsStore& store, PageStyle style) {
  const QString empty;
  auto form = [style](const QString& text) {
    if (style == PageStyle::kModern) return text.toUtf8().toStdString();
    return ToPageText(text);
  };
  auto text = [&](const char* section, const char* key) {
    return form(store.ReadString(section, key, empty));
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
    s.headings[i] = form(headings[i]);
  }
  s.columns = store.ReadInteger(keys::kDatabase, keys::kColumns, ColumnsFor(headings));
  return s;
}

PageStyle ReadPageStyle(const SettingsStore& store) {
  return PageStyleNamed(
      store.ReadString(keys::kWebPageSetup, keys::kPageStyle, QString()).toStdString());
}

std::string PageLanguage(const QString& setting, const QLocale& locale) {
  const std::string tag = setting.toStdString();
  if (IsLanguageTag(tag)) return tag;
  // The locale's language and country ("sv-SE"), as the user's settings
  // name them.
  const std::string own = locale.name().replace(QLatin1Char('_'), QLatin1Char('-')).toStdString();
  return IsLanguageTag(own) ? own : "en";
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

void WritePageFile(const QString& fileName, const std::function<void(PageLines& page)>& build) {
  // Not synced: the page is rebuilt from the table at any time, and the
  // replacement already keeps a killed or failed build from leaving half a
  // page. The producer may not throw: what `build` throws waits here until
  // the replacement has removed its temporary file.
  std::exception_ptr failure;
  const platform::StreamProducer produce = [&](platform::StreamSink& sink) {
    PageStream page(sink);
    try {
      build(page);
      return true;
    } catch (const PageStream::Refused&) {
      return false;  // the sink's failure is the answer
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
  const int32_t code =
      platform::ReplaceFileStreamed(QFile::encodeName(fileName).toStdString(), produce);
  if (failure) std::rethrow_exception(failure);
  if (code != 0) throw EFCreateError(fileName);
}

void BuildLocal(dataset::TDataSet& products, const SettingsStore& store,
                const std::function<void(const QString& message)>& inform,
                std::optional<PageStyle> style) {
  const PageStyle chosen = style ? *style : ReadPageStyle(store);
  CatalogPageSettings settings = ReadCatalogSettings(store, chosen);
  // A table that cannot be opened is the dataset's error, before the page
  // file is looked at.
  if (!products.Active()) products.Open();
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
  // A working directory that is gone has no path: the page must not land
  // in the root folder instead.
  QString folder = QDir::currentPath();
  QString fileName = QString::fromLatin1(kCatalogFileName);
  if (folder.isEmpty() || !QDir(folder).exists()) throw EFCreateError(fileName);
  std::string language;
  if (chosen == PageStyle::kModern) {
    language = PageLanguage(store.ReadString(keys::kWebPageSetup, keys::kPageLanguage, QString()),
                            QLocale::system());
  }
  const std::string today = chosen == PageStyle::kClassic ? TodayText() : std::string();
  WritePageFile(QDir(folder).absoluteFilePath(fileName), [&](PageLines& page) {
    // The page is a snapshot of the table: read in blocks, views told at the end.
    const dataset::TSnapshotWalk walk(products);
    if (chosen == PageStyle::kModern) {
      BuildModernPage(settings, language, products, page, textPages);
    } else {
      BuildCatalogPage(settings, today, products, page, textPages);
    }
  });
  if (inform) inform(QString::fromLatin1(kCatalogCreated));
}

}  // namespace wareloom
