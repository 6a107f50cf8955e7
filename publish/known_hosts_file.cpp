#include "publish/known_hosts_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/os_error.h"
#include "platform/private_folder.h"
#include "platform/whole_file.h"

namespace wareloom {

QString OwnKnownHostsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/wareloom/known_hosts");
}

QString UserKnownHostsFile() { return QDir::homePath() + QStringLiteral("/.ssh/known_hosts"); }

QString RecordKnownHost(const QString& file, const QString& line) {
  const QString folder = QFileInfo(file).path();
  platform::PrivateFolder private_;
  const platform::PrivateStatus status =
      private_.Open(QFile::encodeName(folder).toStdString(), true);
  if (status != platform::PrivateStatus::kOk)
    return QStringLiteral("Cannot record the host key: the folder ") + folder +
           QStringLiteral(" is not private to you");
  QByteArray bytes;
  QFile old(file);
  if (old.exists()) {
    if (!old.open(QIODevice::ReadOnly))
      return QStringLiteral("Cannot record the host key: cannot read ") + file;
    bytes = old.readAll();
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
  }
  QByteArray entry = line.toUtf8();
  if (!entry.endsWith('\n')) entry += '\n';
  bytes += entry;
  platform::WholeFileOptions options;
  options.sync = true;
  options.newMode = 0600;
  const int32_t code =
      platform::ReplaceFileWhole(QFile::encodeName(file).toStdString(),
                                 std::string_view(bytes.constData(), bytes.size()), options);
  if (code != 0)
    return QStringLiteral("Cannot record the host key in ") + file + QStringLiteral(" (error ") +
           QString::number(code) + QStringLiteral(")");
  return QString();
}

}  // namespace wareloom
