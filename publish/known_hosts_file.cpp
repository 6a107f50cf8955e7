/*
 * Names the known-hosts files and adds an entry to one of them. RecordKnownHost checks the folder
 * first, then reads the old content, appends the line in memory and hands the whole text to
 * ReplaceFileWhole, so that earlier entries are kept. It answers with an empty string on success
 * and otherwise with the message for the user, so callers must test for empty text.
 */
#include "publish/known_hosts_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/os_error.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"
#include "platform/user_folders.h"
#include "platform/whole_file.h"

namespace wareloom {

// Both through the platform's folder rules, which ignore a relative
// XDG_DATA_HOME as the password key's folder does.
QString OwnKnownHostsFile() {
  const std::string folder = platform::DataFolder();
  // No home folder at all: no file, rather than one in the working folder.
  if (folder.empty()) return QString();
  // Platform paths are byte strings; decodeName makes a QString of them, and RecordKnownHost goes
  // back with encodeName.
  return QFile::decodeName(platform::JoinPath(folder, "known_hosts").c_str());
}

QString UserKnownHostsFile() {
  return QFile::decodeName(platform::JoinPath(platform::HomeFolder(), ".ssh/known_hosts").c_str());
}

QString RecordKnownHost(const QString& file, const QString& line) {
  if (file.isEmpty())
    return QStringLiteral("Cannot record the host key: there is no home folder to keep it in");
  const QString folder = QFileInfo(file).path();
  platform::PrivateFolder private_;
  // This comes before the old file is read, so a folder that is not private ends the call with
  // nothing read or written.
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
    // Without this, a last line lacking its newline would run together with the new entry and
    // spoil both.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
  }
  QByteArray entry = line.toUtf8();
  if (!entry.endsWith('\n')) entry += '\n';
  bytes += entry;
  platform::WholeFileOptions options;
  options.sync = true;
  // Mode 0600 lets only the owner read and write.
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
