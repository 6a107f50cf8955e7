// The program's settings store: named sections of named text values, kept
// per user in WareloomStandard.ini in the configuration folder, in the INI
// form of QSettings. A command constructs a store when it starts and lets it
// go when it ends; nothing is held in between. The store reads the file once
// and answers reads from memory for as long as the file stays as it was
// read (its stamp tells); a change by another program is read again at the
// next read. A save reads the file again under the store's lock (the lock
// file WareloomStandard.ini.lock beside the store), changes only the lines
// of the values it sets, and holds the lock until the new file is in place:
// two running copies of the program save in turn and each keeps the values
// the other saved. A batch of writes (WriteTogether) is one such save. A
// value that is not UTF-8 (a file edited by hand in Windows-1252) reads as
// Windows-1252 and keeps that text when the file is next saved.
// User-interface thread only.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace wareloom {

// A failure of the store. what() is UTF-8; Message() gives the same text.
class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const QString& message);
  QString Message() const { return QString::fromUtf8(what()); }
};

class SettingsStore {
 public:
  // The user's store: WareloomStandard.ini directly in the user's
  // configuration folder (platform::ConfigHome(): $XDG_CONFIG_HOME when it
  // is an absolute path, ~/.config otherwise). No file when there is no home
  // folder: reads give their defaults and writes fail.
  SettingsStore();
  // The store file WareloomStandard.ini in `folder`.
  explicit SettingsStore(const QString& folder);
  ~SettingsStore();

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Section and key names are matched without regard to letter case.

  // The value's text; `defaultValue` when the section or the value is
  // missing; empty text when the value is present but empty. Throws
  // "Invalid data type for '<key>'" for a value that is not text. A value
  // written in a batch that is still running reads as written.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // The value's text as an integer (see StrToIntDef); `defaultValue` when it
  // is missing or not a valid integer.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

  // Sets the value, replacing any value of that name, and saves the file at
  // once (inside WriteTogether: when the batch ends): a new file, written to
  // the disk and read back, replaces the store only when every value reads
  // back from it as meant. Waits while another program saves (up to ten
  // seconds). Throws "Failed to create key <section>" when the store or a
  // new section cannot be created, "Failed to set data for '<key>'" when the
  // file cannot be saved; the store file is then left as it was. A line of
  // the file that would swallow what the save adds after it (a quote not
  // closed, a backslash at its end) refuses the save with "Failed to set
  // data for '<that line's key>'" and a line that names it.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);

  // Runs `writes`, whose WriteString and WriteInteger calls on this store
  // set their values in memory, then saves them all at once: the file is
  // read once under the lock and replaced once, whatever the number of
  // values. When `writes` throws, the values it set before are still saved
  // and the exception goes on (unless the save fails: its failure then goes
  // instead). Throws as WriteString, naming the batch's first value. Calls
  // inside `writes` join the one batch.
  void WriteTogether(const std::function<void()>& writes);

  const QString& FileName() const { return fileName_; }

 private:
  struct State;

  void Commit();

  QString folder_;
  QString fileName_;
  std::unique_ptr<State> state_;
};

// What the stores of this process have done with their files so far: for
// tests that check that a command's work does not grow with its values.
struct SettingsStoreCounts {
  int64_t loads = 0;        // store files read and parsed
  int64_t saves = 0;        // store files replaced
  int64_t lockRetries = 0;  // attempts at the lock that found it held
};
SettingsStoreCounts SettingsStoreCountsSoFar();

// The file name of the store inside its folder.
inline constexpr char kStoreFileName[] = "WareloomStandard.ini";

// Text to integer as the store reads it: a text longer than two characters
// that begins with "0x" or "0X" is read as "$" and the rest; leading blanks
// are skipped; then either an optional sign and decimal digits, or "$" and
// hexadecimal digits (at most 32 bits, taken as a signed pattern). Anything
// else, an empty text or a value beyond 32 bits included, gives
// `defaultValue`.
int StrToIntDef(const QString& text, int defaultValue);

// The "Columns" value for the five table headings: the number (1 to 5) of the
// last heading that is not empty, 0 when all are empty.
int ColumnsFor(const std::array<QString, 5>& headings);

}  // namespace wareloom
