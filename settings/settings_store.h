// The program's settings store: named sections of named text values, kept
// per user in WareloomStandard.ini in the configuration folder. A command
// constructs a store when it starts and lets it go when it ends; nothing is
// held in between, and every operation reads or writes the file as it is at
// that moment. Two running copies of the program save in turn (the lock file
// WareloomStandard.ini.lock beside the store) and each keeps the values the
// other saved. A value that is not UTF-8 (a file edited by hand in
// Windows-1252) reads as Windows-1252 and keeps that text when the file is
// next saved. User-interface thread only.
#pragma once

#include <QString>
#include <array>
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

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Section and key names are matched without regard to letter case.

  // The value's text; `defaultValue` when the section or the value is
  // missing; empty text when the value is present but empty. Throws
  // "Invalid data type for '<key>'" for a value that is not text.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // The value's text as an integer (see StrToIntDef); `defaultValue` when it
  // is missing or not a valid integer.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

  // Sets the value, replacing any value of that name, and saves the file at
  // once: a new file, written to the disk, replaces the store only when it
  // holds every value. Waits while another program saves (up to ten
  // seconds). Throws "Failed to create key <section>" when the store or a
  // new section cannot be created, "Failed to set data for '<key>'" when the
  // file cannot be saved; the store file is then left as it was.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);

  const QString& FileName() const { return fileName_; }

 private:
  QString folder_;
  QString fileName_;
};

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
