#include "settings/settings_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_snapshot.h"
#include "platform/utf8.h"
#include "platform/user_folders.h"
#include "platform/whole_file.h"
#include "settings/ansi_text.h"
#include "settings/ini_document.h"

namespace wareloom {

namespace {

// The store reads its file once and answers reads from that parse while the
// file's stamp stays the same. A save never trusts what was read before: it
// reads the file again under the store's lock, so that a change made by
// another copy of the program meanwhile is kept, and holds the lock until the
// new file is in place:
//
// - Two copies of the program save in turn: each holds the lock
//   "WareloomStandard.ini.lock" (QSettings' own lock name, so that a program
//   that saves through QSettings directly waits as well) from reading the
//   file to putting the new one in place. Nothing is ever put back over
//   another copy's save.
// - A save changes only the lines of the values it sets and adds lines for
//   new ones; every other line stays byte for byte, those no reader
//   understands included. The edited text is parsed again and must give
//   every old value unchanged and every new one as meant, or the save is
//   refused, naming the line at fault.
// - The new file is written beside the store, read back from the disk and
//   only then renamed over it (platform/whole_file.h): a full disk, a size
//   limit or a write cut short leaves the store as it was.

constexpr int kLockWaitMs = 10000;
constexpr int kLockPollMs = 5;

SettingsStoreCounts& Counts() {
  static SettingsStoreCounts counts;
  return counts;
}

bool IsUtf8(QByteArrayView bytes) {
  return platform::IsUtf8(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
}

// The store's text is UTF-8. A file edited by hand in Windows-1252 (as the
// Windows program kept its text) would lose its accented letters that way,
// so each line that is not valid UTF-8 is read as Windows-1252 instead: the
// same text, in UTF-8. Valid lines stay as they are.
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

// Removes the copies that a save of an earlier version of the store, killed
// part way, left beside the store ("WareloomStandard.ini.<pid>-<n>.XXXXXX").
// REQUIRES: the store's lock.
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

std::string NativeName(const QString& fileName) {
  return QFile::encodeName(fileName).toStdString();
}

// Reads and parses the store file; nothing when it is there but cannot be
// read (or is no plain file).
std::optional<IniDocument> LoadDocument(const QString& fileName, platform::FileStamp* stamp) {
  std::string bytes;
  if (platform::ReadFileWhole(NativeName(fileName), &bytes, stamp) != 0) return std::nullopt;
  ++Counts().loads;
  QByteArray text = QByteArray::fromStdString(bytes);
  bytes = std::string();
  return IniDocument(WithUtf8Lines(text));
}

ERegistryException CreateKeyFailure(const QString& section) {
  return ERegistryException(QStringLiteral("Failed to create key %1").arg(section));
}

ERegistryException SetDataFailure(const QString& key) {
  return ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(key));
}

// A save refused because a line of the file would not read back as it is.
ERegistryException LineFailure(const IniFault& fault, const QString& writtenKey,
                               const QString& fileName) {
  QString message = SetDataFailure(fault.key.isEmpty() ? writtenKey : fault.key).Message();
  if (fault.line > 0) {
    const QString which =
        fault.key.isEmpty() ? QString() : QStringLiteral(" (the value of '%1')").arg(fault.key);
    message += QStringLiteral(
                   "\nLine %1 of %2%3 runs on into the lines after it (a quote that is not "
                   "closed, or a backslash at its end): correct or remove that line, then save "
                   "again.")
                   .arg(fault.line)
                   .arg(QDir::toNativeSeparators(fileName), which);
  }
  return ERegistryException(message);
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// What a store holds between its operations: the last parse of its file
// with the stamp the file had, and the values of a batch still running.
struct SettingsStore::State {
  std::optional<IniDocument> document;
  platform::FileStamp stamp;
  std::vector<IniAssignment> pending;
  int batchDepth = 0;

  // The file's document, read again only when the file has changed since.
  const IniDocument& Current(const QString& fileName) {
    platform::FileStamp now;
    const bool stamped = platform::StampFile(NativeName(fileName), &now) == 0;
    if (document && stamped && now == stamp) return *document;
    document = LoadDocument(fileName, &stamp);
    if (!document) {
      // Unreadable: read as empty, and tried again at the next read.
      document.emplace();
      stamp = platform::FileStamp{};
      stamp.size = -1;
    }
    return *document;
  }
};

ERegistryException::ERegistryException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

SettingsStore::SettingsStore() : SettingsStore(QFile::decodeName(platform::ConfigHome().c_str())) {}

SettingsStore::SettingsStore(const QString& folder)
    : folder_(folder),
      fileName_(folder.isEmpty() ? QString()
                                 : QDir(folder).filePath(QLatin1String(kStoreFileName))),
      state_(std::make_unique<State>()) {}

SettingsStore::~SettingsStore() = default;

namespace {

// The value's text, or nothing when the section or the value is missing.
std::optional<QString> TextOf(const std::optional<IniValue>& value, const QString& key) {
  if (!value) return std::nullopt;
  if (!value->isText)
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(key));
  // Stored text ends at its first zero character.
  QString text = value->text;
  const qsizetype zero = text.indexOf(QChar(0));
  if (zero >= 0) text.truncate(zero);
  return text;
}

}  // namespace

QString SettingsStore::ReadString(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
  if (fileName_.isEmpty()) return defaultValue;
  const IniDocument& document = state_->Current(fileName_);
  return TextOf(document.ValueAfter(state_->pending, section, key), key).value_or(defaultValue);
}

int SettingsStore::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  if (fileName_.isEmpty()) return defaultValue;
  const IniDocument& document = state_->Current(fileName_);
  const auto text = TextOf(document.ValueAfter(state_->pending, section, key), key);
  return text ? StrToIntDef(*text, defaultValue) : defaultValue;
}

void SettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
  if (fileName_.isEmpty() || section.isEmpty()) throw CreateKeyFailure(section);
  state_->pending.push_back({section, key, value});
  if (state_->batchDepth == 0) Commit();
}

void SettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void SettingsStore::WriteTogether(const std::function<void()>& writes) {
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };
  {
    Depth depth(state_->batchDepth);
    try {
      writes();
    } catch (...) {
      // What was set before the failure is saved, as each value would have
      // been saved alone; a failed save goes up in place of the failure.
      if (state_->batchDepth == 1) Commit();
      throw;
    }
  }
  if (state_->batchDepth == 0) Commit();
}

void SettingsStore::Commit() {
  std::vector<IniAssignment> assignments = std::exchange(state_->pending, {});
  if (assignments.empty()) return;
  const IniAssignment& first = assignments.front();
  if (!QDir().mkpath(folder_)) throw CreateKeyFailure(first.section);
  // The failure to report: a section that is not in the file could not be
  // created, a value in a section that is could not be set.
  auto failure = [&](const IniDocument& document) {
    return document.FindSection(first.section) ? SetDataFailure(first.key)
                                               : CreateKeyFailure(first.section);
  };

  // QLockFile's own wait sleeps longer each time (100 ms, 200 ms, ...), so
  // that a copy waiting behind a busy one could miss every gap; it is asked
  // again every few milliseconds instead. The lock of a copy that is gone
  // is taken over at the first attempt.
  QLockFile lock(fileName_ + QStringLiteral(".lock"));
  const QDeadlineTimer deadline(kLockWaitMs);
  while (!lock.tryLock(0)) {
    if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
      throw failure(state_->Current(fileName_));
    }
    ++Counts().lockRetries;
    QThread::msleep(kLockPollMs);
  }

  // A store file that is there but cannot be read would be saved with these
  // values alone, losing all others: refuse instead.
  RemoveLeftCopies(folder_);
  platform::FileStamp stamp;
  std::optional<IniDocument> before = LoadDocument(fileName_, &stamp);
  if (!before) throw CreateKeyFailure(first.section);

  IniDocument after(before->Edited(assignments));
  if (const std::optional<IniFault> fault = before->CheckEdited(after, assignments)) {
    throw LineFailure(*fault, first.key, fileName_);
  }

  // A store that is a symbolic link (a user's dotfiles kept elsewhere) stays
  // one: the file at the end of its links is the one replaced; it keeps its
  // mode, and a new store is the user's alone.
  platform::WholeFileOptions options;
  options.sync = true;
  options.readBack = true;
  options.newMode = 0600;
  const QByteArray& text = after.Text();
  if (platform::ReplaceFileWhole(
          NativeName(fileName_),
          std::string_view(text.constData(), static_cast<size_t>(text.size())), options) != 0) {
    throw failure(*before);
  }
  ++Counts().saves;
  // Still under the lock: the file is the one just written.
  if (platform::StampFile(NativeName(fileName_), &state_->stamp) == 0) {
    state_->document = std::move(after);
  } else {
    state_->document.reset();
  }
}

SettingsStoreCounts SettingsStoreCountsSoFar() { return Counts(); }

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
