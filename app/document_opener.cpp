#include "app/document_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace wareloom {

void OpenDocumentWithShell(const QString& fileName) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(fileName)));
}

}  // namespace wareloom
