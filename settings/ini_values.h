// Names and values of the settings store's INI text, as QSettings reads and
// writes them: a name escaped as %XX or %UXXXX ('\\' for '/'), a value quoted
// where it holds ';', ',', '=' or blanks at its ends, with C escapes, and
// forms beginning with "@" for values of other types. No state.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace wareloom {

// A value as the store reads it: text, or a value of another type that
// QSettings would give (a byte array, a rectangle, a variant, ...).
struct IniValue {
  bool isText = true;
  QString text;  // the text; empty for a value of another type

  bool operator==(const IniValue&) const = default;
};

// The name that the bytes of a key or a section header spell.
QString IniUnescapedName(QByteArrayView bytes);

// The value that a line's value bytes spell. An unquoted value with commas
// is a list to QSettings, which splits it and trims the parts: its text is
// the parts joined with ", " again, and a part in an "@" form keeps its
// text as written, so that a damaged list still reads as text.
IniValue IniDecodedValue(QByteArrayView bytes);

// The INI spelling of a section or key name, and of a text value.
QByteArray IniEscapedName(const QString& name);
QByteArray IniEscapedText(const QString& text);

}  // namespace wareloom
