#include "catalog/build_local.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

#include "catalog/page_text.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "platform/code_pages.h"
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
  return ToPageText(QDate::currentDate().toString(FromAnsi(format)));
}

void WritePageFile(const QString& fileName, const std::string& bytes) {
  // The rename would replace a page the user made read-only; refuse it as
  // writing into it would.
  QFileInfo existing(fileName);
  if (existing.exists() && !existing.isWritable()) throw EFCreateError(fileName);
  const QFile::Permissions permissions =
      existing.exists() ? existing.permissions()
                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                              QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
  // A hidden name of its own beside the page: the rename stays within one
  // folder, so it replaces the page in one step. Not flushed to the disk
  // first: the page is rebuilt from the table at any time, and the rename
  // already keeps a killed or failed build from leaving half a page.
  QFileInfo target(fileName);
  const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral(".%1-").arg(QCoreApplication::applicationPid());
  QString temporary;
  QFile file;
  // Unbuffered, so that a short write (a full disk) shows in the count that
  // write answers. A name already taken (left by a build that was killed)
  // gives way to another.
  for (int attempt = 0; attempt < 8 && !file.isOpen(); ++attempt) {
    temporary = stem + QStringLiteral("%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                    QLatin1Char('0'));
    file.setFileName(temporary);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) break;
    if (!QFileInfo::exists(temporary)) break;
  }
  if (!file.isOpen()) throw EFCreateError(fileName);
  const qint64 size = static_cast<qint64>(bytes.size());
  qint64 done = 0;
  while (done < size) {
    qint64 n = file.write(bytes.data() + done, size - done);
    if (n <= 0) break;
    done += n;
  }
  file.setPermissions(permissions);
  file.close();
  if (done != size || file.error() != QFileDevice::NoError ||
      std::rename(QFile::encodeName(temporary).constData(),
                  QFile::encodeName(fileName).constData()) != 0) {
    QFile::remove(temporary);
    throw EFCreateError(fileName);
  }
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
  BuildCatalogPage(settings, TodayText(), products, memo, textPages);
  // A working directory that is gone has no path: the page must not land
  // in the root folder instead.
  QString folder = QDir::currentPath();
  QString fileName = QString::fromLatin1(kCatalogFileName);
  if (folder.isEmpty() || !QDir(folder).exists()) throw EFCreateError(fileName);
  WritePageFile(QDir(folder).absoluteFilePath(fileName), memo.Text());
  if (inform) inform(QString::fromLatin1(kCatalogCreated));
}

}  // namespace wareloom
