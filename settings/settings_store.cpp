#include "settings/settings_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <QVariant>
#include <optional>

#include "platform/user_folders.h"
#include "platform/whole_file.h"
#include "settings/ansi_text.h"

namespace wareloom {

namespace {

// The store keeps nothing of the file between operations. Every read parses
// the file as it is now, and every write is a read-modify-write of the whole
// file under the store's lock, in a new file that replaces the store only once
// it is complete and verified:
//
// - QSettings keeps a process-wide cache of each file it parsed and parses it
//   again only when the file's size or modification time (to the millisecond)
//   has changed. Another copy of the program can change the file without
//   changing either, and QSettings would then save its stale view over that
//   change. So QSettings only ever parses a private copy under a name used
//   once, never the store file itself.
// - Two copies of the program save in turn: each holds the lock
//   "WareloomStandard.ini.lock" (QSettings' own lock name, so that a copy that
//   saves through QSettings directly waits as well) from reading the file to
//   putting the new one in place. A change made by the other copy before is
//   read and kept; nothing is ever put back over it.
// - A save that fails (a full disk, a size limit, a file QSettings cannot
//   write) leaves the store file as it was: the new file is checked against
//   what QSettings meant to write before it takes the store's place.

constexpr int kLockWaitMs = 10000;
constexpr int kLockPollMs = 5;

// The stored spelling of `name` among `names`: the exact one if present,
// else the first that differs only in letter case.
std::optional<QString> FindName(const QStringList& names, const QString& name) {
  if (names.contains(name)) return name;
  for (const QString& candidate : names) {
    if (candidate.compare(name, Qt::CaseInsensitive) == 0) return candidate;
  }
  return std::nullopt;
}

// The file's bytes; nothing when it is missing or cannot be read.
std::optional<QByteArray> FileBytes(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

bool IsUtf8(QByteArrayView bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);  // decoding happens on conversion
  return !utf8.hasError();
}

// QSettings reads a store file as UTF-8 and would turn every byte that is not
// UTF-8 into U+FFFD, in what it reads and in what it saves. A file edited by
// hand in Windows-1252 (as the Windows program kept its text) would lose its
// accented letters that way, so each line that is not valid UTF-8 is read as
// Windows-1252 instead: the same text, in UTF-8. Valid lines stay as they are.
QByteArray WithUtf8Lines(const QByteArray& bytes) {
  if (IsUtf8(bytes)) return bytes;
  QByteArray result;
  result.reserve(bytes.size() + bytes.size() / 4);
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    end = end < 0 ? bytes.size() : end + 1;
    const QByteArrayView line(bytes.constData() + start, end - start);
    if (IsUtf8(line)) {
      result.append(line);
    } else {
      result.append(FromAnsi(std::string(line.data(), static_cast<size_t>(line.size()))).toUtf8());
    }
    start = end;
  }
  return result;
}

// Everything a parse of the file gave: the sections, the keys of each, and
// every value by its full key ("section/key").
struct StoreValues {
  QStringList groups;
  QHash<QString, QStringList> keysOf;
  QHash<QString, QVariant> values;

  bool operator==(const StoreValues& other) const {
    return groups == other.groups && keysOf == other.keysOf && values == other.values;
  }
};

StoreValues Collect(QSettings& settings) {
  StoreValues result;
  result.groups = settings.childGroups();
  for (const QString& group : result.groups) {
    settings.beginGroup(group);
    result.keysOf.insert(group, settings.childKeys());
    settings.endGroup();
  }
  for (const QString& key : settings.allKeys()) result.values.insert(key, settings.value(key));
  return result;
}

// A name for a private copy that this process never used before, so that no
// parse of another file's bytes can be in QSettings' cache under it.
QString CopyTemplate(const QString& folder) {
  static quint64 copies = 0;
  return QDir(folder).filePath(QStringLiteral("%1.%2-%3.XXXXXX")
                                   .arg(QLatin1String(kStoreFileName))
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(++copies));
}

// Removes the copies that a save killed part way left beside the store.
// REQUIRES: the store's lock, under which no other save has copies there.
void RemoveLeftCopies(const QString& folder) {
  static const QRegularExpression copyName(
      QStringLiteral("^%1\\.\\d+-\\d+\\.").arg(QRegularExpression::escape(kStoreFileName)));
  QDir dir(folder);
  const QStringList names = dir.entryList({QLatin1String(kStoreFileName) + QStringLiteral(".*-*")},
                                          QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (copyName.match(name).hasMatch()) dir.remove(name);
  }
}

// Parses `bytes` through a private copy in `folder`; nothing when the copy
// cannot be written.
std::optional<StoreValues> Parse(const QByteArray& bytes, const QString& folder) {
  QTemporaryFile copy(CopyTemplate(folder));
  if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) return std::nullopt;
  copy.close();
  QSettings settings(copy.fileName(), QSettings::IniFormat);
  if (settings.status() == QSettings::AccessError) return std::nullopt;
  return Collect(settings);
}

// The values of the store file as it is now. The last parse is kept with the
// bytes it came from and used again only for the very same bytes.
StoreValues CurrentValues(const QString& fileName) {
  const std::optional<QByteArray> bytes = FileBytes(fileName);
  if (!bytes || bytes->isEmpty()) return {};
  const QByteArray text = WithUtf8Lines(*bytes);

  static QByteArray lastText;
  static StoreValues lastValues;
  if (!lastText.isNull() && lastText == text) return lastValues;
  if (std::optional<StoreValues> parsed = Parse(text, QDir::tempPath())) {
    lastText = text;
    lastValues = *parsed;
    return lastValues;
  }
  // No private copy can be made (the temporary folder is full or missing):
  // read the store file itself, as it is or as QSettings last saw it.
  QSettings settings(fileName, QSettings::IniFormat);
  return Collect(settings);
}

ERegistryException CreateKeyFailure(const QString& section) {
  return ERegistryException(QStringLiteral("Failed to create key %1").arg(section));
}

ERegistryException SetDataFailure(const QString& key) {
  return ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(key));
}

// The value's text, or nothing when the section or the value is missing.
std::optional<QString> ReadText(const QString& fileName, const QString& section,
                                const QString& key) {
  const StoreValues store = CurrentValues(fileName);
  const auto group = FindName(store.groups, section);
  if (!group) return std::nullopt;
  const auto name = FindName(store.keysOf.value(*group), key);
  if (!name) return std::nullopt;

  const QVariant value = store.values.value(*group + u'/' + *name);
  QString text;
  if (value.typeId() == QMetaType::QString) {
    text = value.toString();
  } else if (value.typeId() == QMetaType::QStringList) {
    // An unquoted value with commas, as a hand-edited file may hold it
    // ("Main St, Suite 2"); QSettings splits it and trims the parts. The
    // store's own writes are quoted and never get here.
    text = value.toStringList().join(QStringLiteral(", "));
  } else {
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(key));
  }
  // Stored text ends at its first zero character.
  const qsizetype zero = text.indexOf(QChar(0));
  if (zero >= 0) text.truncate(zero);
  return text;
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

ERegistryException::ERegistryException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

SettingsStore::SettingsStore() : SettingsStore(QFile::decodeName(platform::ConfigHome().c_str())) {}

SettingsStore::SettingsStore(const QString& folder)
    : folder_(folder),
      fileName_(folder.isEmpty() ? QString()
                                 : QDir(folder).filePath(QLatin1String(kStoreFileName))) {}

QString SettingsStore::ReadString(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
  if (fileName_.isEmpty()) return defaultValue;
  return ReadText(fileName_, section, key).value_or(defaultValue);
}

int SettingsStore::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  if (fileName_.isEmpty()) return defaultValue;
  const auto text = ReadText(fileName_, section, key);
  return text ? StrToIntDef(*text, defaultValue) : defaultValue;
}

void SettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
  if (fileName_.isEmpty() || !QDir().mkpath(folder_)) throw CreateKeyFailure(section);
  // The failure to report: a section that is not in the file could not be
  // created, a value in a section that is could not be set.
  auto failure = [&](std::optional<bool> sectionExists = std::nullopt) {
    if (!sectionExists)
      sectionExists = FindName(CurrentValues(fileName_).groups, section).has_value();
    return *sectionExists ? SetDataFailure(key) : CreateKeyFailure(section);
  };

  // QLockFile's own wait sleeps longer each time (100 ms, 200 ms, ...), so
  // that a copy waiting behind a busy one could miss every gap; it is asked
  // again every few milliseconds instead.
  QLockFile lock(fileName_ + QStringLiteral(".lock"));
  const QDeadlineTimer deadline(kLockWaitMs);
  while (!lock.tryLock(0)) {
    if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) throw failure();
    QThread::msleep(kLockPollMs);
  }

  // A store file that exists but cannot be read would be saved with this one
  // value alone, losing all others: refuse instead.
  const QFileInfo info(fileName_);
  QByteArray before;
  if (info.exists()) {
    const std::optional<QByteArray> bytes = info.isFile() ? FileBytes(fileName_) : std::nullopt;
    if (!bytes) throw CreateKeyFailure(section);
    before = *bytes;
  }

  // The new text is put together in a private copy beside the store, which
  // QSettings writes to and which goes again at the end.
  RemoveLeftCopies(folder_);
  QTemporaryFile next(CopyTemplate(folder_));
  const QByteArray text = WithUtf8Lines(before);
  if (!next.open() || next.write(text) != text.size() || !next.flush()) throw failure();
  next.close();

  bool sectionExists = false;
  StoreValues meant;
  {
    QSettings settings(next.fileName(), QSettings::IniFormat);
    const auto group = FindName(settings.childGroups(), section);
    sectionExists = group.has_value();
    settings.beginGroup(group.value_or(section));
    const auto name = FindName(settings.childKeys(), key);
    settings.setValue(name.value_or(key), value);
    settings.endGroup();
    settings.sync();
    if (settings.status() == QSettings::AccessError) throw failure(sectionExists);
    meant = Collect(settings);
  }

  // QSettings does not notice every write that the system cuts short (a
  // nearly full disk, a file size limit), and after a file with lines it
  // cannot read it records no error at all: the new file counts only if a
  // fresh parse of it gives exactly what QSettings meant to write.
  const std::optional<QByteArray> written = FileBytes(next.fileName());
  if (!written || (!written->isEmpty() && !written->endsWith('\n'))) throw failure(sectionExists);
  const std::optional<StoreValues> check = Parse(*written, folder_);
  if (!check || !(*check == meant)) throw failure(sectionExists);

  // The checked text replaces the store whole, written to the disk first. A
  // store that is a symbolic link (a user's dotfiles kept elsewhere) stays
  // one: the file at the end of its links is the one replaced; it keeps its
  // mode, and a new store is the user's alone.
  platform::WholeFileOptions options;
  options.sync = true;
  options.newMode = 0600;
  if (platform::ReplaceFileWhole(
          QFile::encodeName(fileName_).toStdString(),
          std::string_view(written->constData(), static_cast<size_t>(written->size())),
          options) != 0) {
    throw failure(sectionExists);
  }
}

void SettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

int StrToIntDef(const QString& text, int defaultValue) {
  QString t = text;
  if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
    t = QStringLiteral("$") + t.mid(2);
  }
  const qsizetype n = t.size();
  qsizetype i = 0;
  while (i < n && t[i] == u' ') ++i;
  if (i == n) return defaultValue;

  if (t[i] == u'$') {
    if (++i == n) return defaultValue;
    quint64 v = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(t[i]);
      if (d < 0) return defaultValue;
      v = v * 16 + d;
      if (v > 0xFFFFFFFFu) return defaultValue;
    }
    return static_cast<int>(static_cast<quint32>(v));
  }

  bool negative = false;
  if (t[i] == u'+' || t[i] == u'-') {
    negative = t[i] == u'-';
    ++i;
  }
  if (i == n) return defaultValue;
  qint64 v = 0;
  for (; i < n; ++i) {
    const char16_t u = t[i].unicode();
    if (u < '0' || u > '9') return defaultValue;
    v = v * 10 + (u - '0');
    if (v > 2147483648LL) return defaultValue;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return defaultValue;
  return static_cast<int>(v);
}

int ColumnsFor(const std::array<QString, 5>& headings) {
  int columns = 0;
  for (int i = 0; i < 5; ++i) {
    if (!headings[i].isEmpty()) columns = i + 1;
  }
  return columns;
}

}  // namespace wareloom
