#include "settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace wareloom {

namespace {

// Each operation works on a QSettings of its own, so that every read sees
// the file as it is now and a status left over from an earlier operation
// (QSettings keeps the first error it met) cannot mask or fake a failure.

// The stored spelling of `name` among `names`: the exact one if present,
// else the first that differs only in letter case.
std::optional<QString> FindName(const QStringList& names, const QString& name) {
  if (names.contains(name)) return name;
  for (const QString& candidate : names) {
    if (candidate.compare(name, Qt::CaseInsensitive) == 0) return candidate;
  }
  return std::nullopt;
}

QByteArray FileBytes(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Whether `bytes` is a whole store file as QSettings writes it for `values`
// values: section lines, one line per value, the last line ended. QSettings
// does not notice a write that the system cuts short (a nearly full disk, a
// file size limit) and reports such a save as done; this finds it.
bool SavedWhole(const QByteArray& bytes, qsizetype values) {
  if (bytes.isEmpty()) return values == 0;
  if (!bytes.endsWith('\n')) return false;
  qsizetype lines = 0;
  for (const QByteArray& line : bytes.split('\n')) {
    const QByteArray text = line.trimmed();
    if (!text.isEmpty() && !text.startsWith('[')) ++lines;
  }
  return lines == values;
}

// Puts the store file back as it was before a damaged save, as far as the
// system lets it; the caller reports the failure either way.
void PutBack(const QString& fileName, const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    QFile::remove(fileName);
    return;
  }
  QSaveFile file(fileName);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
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
  QSettings settings(fileName, QSettings::IniFormat);
  const auto group = FindName(settings.childGroups(), section);
  if (!group) return std::nullopt;
  settings.beginGroup(*group);
  const auto name = FindName(settings.childKeys(), key);
  if (!name) return std::nullopt;

  const QVariant value = settings.value(*name);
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

SettingsStore::SettingsStore()
    : SettingsStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) {}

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

  QSettings settings(fileName_, QSettings::IniFormat);
  const auto group = FindName(settings.childGroups(), section);
  // A file that exists but cannot be read would be saved with this one
  // value alone, losing all others: refuse instead.
  if (settings.status() == QSettings::AccessError) throw CreateKeyFailure(section);
  const QByteArray before = FileBytes(fileName_);

  settings.beginGroup(group.value_or(section));
  const auto name = FindName(settings.childKeys(), key);
  const QString storedKey = name.value_or(key);
  const QVariant previous = name ? settings.value(storedKey) : QVariant();
  settings.setValue(storedKey, value);
  settings.sync();
  const QSettings::Status status = settings.status();
  const QByteArray after = FileBytes(fileName_);

  // A file with lines QSettings cannot read makes it report FormatError,
  // after which it records no further error, a failed save included. Such a
  // save is found by the bytes: a successful one rewrites the file without
  // those lines.
  const bool unsaved =
      status == QSettings::AccessError || (status == QSettings::FormatError && after == before);
  if (unsaved) {
    // QSettings keeps an unsaved change in its process-wide cache of the
    // file, where later reads would see it and a later save would write it.
    // Put the value on disk back in its place so that neither happens.
    if (name) {
      settings.setValue(storedKey, previous);
    } else {
      settings.remove(storedKey);
    }
  }
  settings.endGroup();
  const bool cutShort = !unsaved && !SavedWhole(after, settings.allKeys().size());
  if (!unsaved && !cutShort) return;
  if (cutShort) PutBack(fileName_, before);
  if (group) throw SetDataFailure(key);
  throw CreateKeyFailure(section);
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
