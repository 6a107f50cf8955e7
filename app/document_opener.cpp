#include "app/document_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/command_boundary.h"

namespace wareloom {

QString OpenFailureMessage(const QString& path, bool exists, bool opened) {
  if (opened) return QString();
  if (!exists) return QStringLiteral("Cannot open %1: the file does not exist").arg(path);
  return QStringLiteral("Cannot open %1: no program is set up to open it").arg(path);
}

void OpenDocumentWithShell(const QString& fileName) {
  QString path = QDir::current().absoluteFilePath(fileName);
  bool exists = QFileInfo::exists(path);
  bool opened = exists && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  QString failure = OpenFailureMessage(path, exists, opened);
  if (!failure.isEmpty()) ShowErrorMessage(failure);
}

}  // namespace wareloom
