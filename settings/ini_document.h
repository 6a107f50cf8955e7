// The text of the settings store in the INI form that QSettings reads and
// writes (sections of named values, names escaped as %XX, values quoted and
// escaped where needed), parsed once into an index of its lines. The
// document keeps the text itself: Edited() replaces only the lines of the
// values it sets and adds lines for new ones, so that every other line
// (comments, lines no reader understands, values that other programs keep
// there) stays byte for byte, and CheckEdited() tells whether the edited
// text reads back as meant. Reading and editing take time in proportion to
// the text. A value is decoded only when asked for. Not thread-safe.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "settings/ini_values.h"

namespace wareloom {

// One value to set, by section and key names as a caller gives them (found
// without regard to letter case, as by FindSection and FindKey).
struct IniAssignment {
  QString section;
  QString key;
  QString value;
};

// The line of the old text at fault when an edited text does not read back
// as meant: `line` counts from 1 (0: no line of the old text is at fault,
// the value `key` itself did not read back); `key` is the key of that line
// (empty for a line that holds no value).
struct IniFault {
  int line = 0;
  QString key;
};

class IniDocument {
 public:
  // Parses `text`, UTF-8 (a leading byte order mark is skipped, and kept).
  explicit IniDocument(QByteArray text = {});

  const QByteArray& Text() const { return text_; }

  // The stored spelling of the section `name`: the exact one when there is
  // one, else the first, in QSettings' order, that differs only in letter
  // case. Keys before the first section are in none.
  std::optional<QString> FindSection(const QString& name) const;
  // The same for the key `name` of the section `section` (stored spelling).
  std::optional<QString> FindKey(const QString& section, const QString& name) const;
  // The value of `key` in `section` (stored spellings); of two lines with
  // the same names the later one counts.
  std::optional<IniValue> Value(const QString& section, const QString& key) const;

  // The value that `key` of `section` (names as a caller gives them) would
  // have once `assignments` are made: an assigned text, the stored value, or
  // nothing.
  std::optional<IniValue> ValueAfter(const std::vector<IniAssignment>& assignments,
                                     const QString& section, const QString& key) const;

  // The text with every assignment made, in order (a later one to the same
  // value wins): a value that is there gets the new text in its line (its
  // key's bytes kept), a new value a line of its own after the last value
  // of its section, a new section a block of its own at the end.
  QByteArray Edited(const std::vector<IniAssignment>& assignments) const;

  // Whether `edited`, parsed from Edited(assignments), reads back as meant:
  // every value of this document not assigned as it was, every assigned one
  // as its text, and no other value. The fault otherwise: the first line
  // of this document whose value changed or swallowed a new one.
  std::optional<IniFault> CheckEdited(const IniDocument& edited,
                                      const std::vector<IniAssignment>& assignments) const;

  // The number (from 1) of the line that holds the byte at `offset`.
  int LineAt(qsizetype offset) const;

 private:
  // One logical line as QSettings reads it (a quoted value or an escaped
  // line end can carry it over several lines of the file): its bytes
  // [begin, end), without the line end or a comment after it.
  struct Line {
    qsizetype begin = 0;
    qsizetype end = 0;
    int entry = -1;   // the value it holds, or -1
    int header = -1;  // the block it heads, or -1
  };
  // A line holding a value: key bytes [line.begin, keyEnd), value bytes
  // [valueBegin, line.end).
  struct Entry {
    int line = 0;
    int block = 0;
    qsizetype keyEnd = 0;
    qsizetype valueBegin = 0;
  };
  // One section header and the lines after it up to the next (block 0: the
  // lines before the first header).
  struct Block {
    QString section;
    bool named = false;    // false: before any header, or [General]
    qsizetype anchor = 0;  // where its last line (header or value) ends
  };
  // Every block of one section name, with its values. The index of its keys
  // is made when first asked for, so that a large section nobody reads
  // costs no more than its lines.
  struct Section {
    int lastBlock = -1;
    std::vector<int> entryList;  // in the order of the file
    mutable bool indexed = false;
    mutable QHash<QString, int> entries;       // key -> the entry that counts
    mutable QHash<QString, QString> byFolded;  // case-folded key -> first spelling
  };
  // Where an assignment goes.
  struct Target {
    QString section;
    QString key;
    bool newSection = false;
    bool newKey = false;
  };
  struct Placement;

  void Parse();
  std::vector<Target> Resolve(const std::vector<IniAssignment>& assignments) const;
  Target ResolveOne(const QString& section, const QString& key,
                    const std::vector<Target>& before) const;
  Placement Place(const std::vector<IniAssignment>& assignments) const;
  QByteArrayView RawValue(int entry) const;
  QString KeyOf(int entry) const;
  const Section* Indexed(const QString& section) const;
  std::optional<int> EntryOf(const QString& section, const QString& key) const;
  int LineContaining(qsizetype offset) const;
  bool AsPlanned(const IniDocument& edited, const Placement& placement) const;
  std::optional<IniFault> ValueByValue(const IniDocument& edited, const Placement& placement) const;

  QByteArray text_;
  std::vector<Line> lines_;
  std::vector<Entry> entries_;
  std::vector<Block> blocks_;
  QHash<QString, Section> sections_;  // by name; "" for the keys before any section
  QHash<QString, QString> sectionsByFolded_;
};

}  // namespace wareloom
