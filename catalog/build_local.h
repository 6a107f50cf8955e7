// Build Local: the page builder between the settings store and the file. It
// reads the settings and has the core build the page from the product
// dataset straight into a temporary file beside catalog.htm in the working
// directory, which takes the page's place once it is whole, then tells the
// user. The windowed program and wareloom-cli run this same code.
#pragma once

#include <QLocale>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "catalog/catalog_page.h"
#include "catalog/line_list.h"
#include "settings/page_style.h"

namespace dataset {
class TDataSet;
}

namespace wareloom {

class SettingsStore;

inline constexpr char kCatalogFileName[] = "catalog.htm";
inline constexpr char kCatalogCreated[] = "catalog.htm created";

// A page file that cannot be created or written: "Cannot create file %s".
// what() is UTF-8.
class EFCreateError : public std::runtime_error {
 public:
  explicit EFCreateError(const QString& fileName);
};

// The settings of the page, read in the store's order: the seven of
// "Company Info", the five of "Web Page Setup", the four of "Table Setup",
// "Field1" to "Field5", then "Columns". A missing "Columns" (Save Setup never
// ran) counts the headings as Save Setup would: the number of the last one
// that is not empty. The texts are as the style's page holds them:
// ToPageText for the classic page, UTF-8 for the modern one.
CatalogPageSettings ReadCatalogSettings(const SettingsStore& store,
                                        PageStyle style = PageStyle::kClassic);

// The page style the settings choose ("Web Page Setup" / "page style").
PageStyle ReadPageStyle(const SettingsStore& store);

// The modern page's language: `setting` ("page language") when it is a
// language tag, otherwise the language and country of `locale` ("sv-SE";
// "en" for the C locale).
std::string PageLanguage(const QString& setting, const QLocale& locale);

// A setting's text as the page holds it: Windows-1252, each character that
// Windows-1252 cannot hold written as a numeric character reference
// ("&#8364;" stays a byte, "&#937;" for an omega), so that the page shows it
// without declaring a character set.
std::string ToPageText(const QString& text);

// Today's local date in the user's short date format: the one the
// application gave the engine at start, M/d/yy without one.
std::string TodayText();

// Replaces `fileName` whole with the lines that `build` appends to the page
// it is given, written to the temporary file as they come
// (platform/whole_file.h), so that a page of any size costs the same memory
// and a failed or killed build leaves the previous page whole: a page that
// is a symbolic link stays one, the page keeps its mode, and a read-only page
// is refused, for every user, before `build` runs. A write that fails ends
// `build` at once. Throws EFCreateError, or what `build` throws (the page
// then stays as it was too).
void WritePageFile(const QString& fileName, const std::function<void(PageLines& page)>& build);

// The command: settings, page, file "catalog.htm" in the working directory,
// then `inform` with "catalog.htm created". The product dataset is opened
// first, so that a table that cannot be opened ends it before the page file
// is touched; any error ends it before the message and leaves the previous
// page whole. The page is of `style`, or of the style the settings choose
// when none is given.
void BuildLocal(dataset::TDataSet& products, const SettingsStore& store,
                const std::function<void(const QString& message)>& inform,
                std::optional<PageStyle> style = std::nullopt);

}  // namespace wareloom
