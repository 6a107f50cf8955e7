// Names and values of the settings store's INI text, both ways, as QSettings
// reads and writes them.
//
// Divisions: read (names, values and their types); written.
#include "settings/ini_values.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace wareloom {
namespace {

// ---------------------------------------------------------------- read

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// '\' stands for '/', %XX and %UXXXX for the character of that code.
QString IniUnescapedName(QByteArrayView bytes) {
  const QString decoded = QString::fromUtf8(bytes);
  const qsizetype size = decoded.size();
  QString result;
  result.reserve(size);
  qsizetype i = 0;
  while (i < size) {
    const char16_t ch = decoded[i].unicode();
    if (ch == '\\') {
      result += u'/';
      ++i;
      continue;
    }
    if (ch != '%' || i == size - 1) {
      result += decoded[i];
      ++i;
      continue;
    }
    qsizetype first = i + 1;
    qsizetype digits = 2;
    if (decoded[first] == u'U') {
      ++first;
      digits = 4;
    }
    bool ok = first + digits <= size;
    const ushort code = ok ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
    if (!ok) {
      result += u'%';
      ++i;
      continue;
    }
    result += QChar(code);
    i = first + digits;
  }
  return result;
}

namespace {

// The escapes of a value that stand for one character.
std::optional<char16_t> SimpleEscape(char c) {
  switch (c) {
    case 'a':
      return u'\a';
    case 'b':
      return u'\b';
    case 'f':
      return u'\f';
    case 'n':
      return u'\n';
    case 'r':
      return u'\r';
    case 't':
      return u'\t';
    case 'v':
      return u'\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
      return char16_t(c);
    default:
      return std::nullopt;
  }
}

// The text of a value's bytes: quotes taken off, escapes read, the blanks
// around an unquoted part dropped. A comma outside quotes makes a list, its
// parts in `list` (true answered); otherwise the text is in `text`.
bool UnescapedValue(QByteArrayView v, QString& text, QStringList& list) {
  const qsizetype n = v.size();
  qsizetype i = 0;
  bool isList = false;
  bool inQuotes = false;
  bool quoted = false;
  // Blanks at the end of an unquoted part are dropped back to here: what an
  // escape gave stays.
  qsizetype keep = 0;
  auto skipBlanks = [&] {
    while (i < n && (v[i] == ' ' || v[i] == '\t')) ++i;
    keep = text.size();
  };
  auto dropBlanks = [&] {
    qsizetype end = text.size();
    while (end > keep && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    text.truncate(end);
  };
  auto finish = [&] {
    if (isList) list.append(text);
    return isList;
  };

  skipBlanks();
  while (i < n) {
    const char c = v[i];
    if (c == '\\') {
      if (++i >= n) return finish();
      const char e = v[i++];
      if (const auto simple = SimpleEscape(e)) {
        text += QChar(*simple);
      } else if (e == 'x' || (e >= '0' && e <= '7')) {
        const bool hex = e == 'x';
        if (hex && i >= n) return finish();
        if (!hex || IsHexDigit(static_cast<unsigned char>(v[i]))) {
          uint32_t code = hex ? 0 : static_cast<uint32_t>(e - '0');
          while (i < n && (hex ? IsHexDigit(static_cast<unsigned char>(v[i]))
                               : (v[i] >= '0' && v[i] <= '7'))) {
            code = hex ? code * 16 + static_cast<uint32_t>(HexValue(v[i]))
                       : code * 8 + static_cast<uint32_t>(v[i] - '0');
            ++i;
          }
          text += QChar(static_cast<char16_t>(code & 0xFFFF));
          if (i >= n) return finish();
        }
      } else if (e == '\n' || e == '\r') {
        // An escaped line end (either pair of CR and LF counts as one).
        if (i < n && (v[i] == '\n' || v[i] == '\r') && v[i] != e) ++i;
      }
      // Any other escaped character is dropped.
      keep = text.size();
      continue;
    }
    if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) skipBlanks();
      continue;
    }
    if (c == ',' && !inQuotes) {
      if (!quoted) dropBlanks();
      isList = true;
      list.append(text);
      text.clear();
      quoted = false;
      ++i;
      skipBlanks();
      continue;
    }
    qsizetype j = i + 1;
    while (j < n && v[j] != '\\' && v[j] != '"' && v[j] != ',') ++j;
    text += QString::fromUtf8(v.sliced(i, j - i));
    i = j;
  }
  if (!quoted) dropBlanks();
  return finish();
}

// The number of arguments of "@Rect(1 2 3 4)" and its kind, counted from
// the '(' at `open`.
qsizetype ArgumentCount(const QString& s, qsizetype open) {
  const QStringView rest = QStringView(s).sliced(open + 1);
  return rest.count(u' ') + rest.count(u')');
}

IniValue NotText() { return IniValue{false, QString()}; }

// A value's text as QSettings types it: the "@" forms that stand for other
// types are no text; "@@" stands for a text that begins with "@".
IniValue Typed(const QString& s) {
  if (!s.startsWith(u'@')) return IniValue{true, s};
  if (s.endsWith(u')')) {
    if (s.startsWith(QLatin1String("@ByteArray(")) || s.startsWith(QLatin1String("@DateTime(")))
      return NotText();
    if (s.startsWith(QLatin1String("@String("))) return IniValue{true, s.sliced(8).chopped(1)};
    if (s.startsWith(QLatin1String("@Variant("))) {
      QByteArray bytes = s.sliced(9).toLatin1();
      QDataStream stream(&bytes, QIODevice::ReadOnly);
      stream.setVersion(QDataStream::Qt_4_0);
      QVariant value;
      stream >> value;
      if (value.typeId() == QMetaType::QString) return IniValue{true, value.toString()};
      if (value.typeId() == QMetaType::QStringList) {
        return IniValue{true, value.toStringList().join(QStringLiteral(", "))};
      }
      return NotText();
    }
    if ((s.startsWith(QLatin1String("@Rect(")) && ArgumentCount(s, 5) == 4) ||
        (s.startsWith(QLatin1String("@Size(")) && ArgumentCount(s, 5) == 2) ||
        (s.startsWith(QLatin1String("@Point(")) && ArgumentCount(s, 6) == 2) ||
        s == QLatin1String("@Invalid()")) {
      return NotText();
    }
  }
  if (s.startsWith(QLatin1String("@@"))) return IniValue{true, s.sliced(1)};
  return IniValue{true, s};
}

}  // namespace

// An unquoted value with commas is how a hand-edited file holds a text such
// as "Main St, Suite 2".
IniValue IniDecodedValue(QByteArrayView bytes) {
  QString text;
  QStringList parts;
  if (!UnescapedValue(bytes, text, parts)) return Typed(text);
  for (QString& part : parts) {
    const IniValue typed = Typed(part);
    if (typed.isText) part = typed.text;
  }
  return IniValue{true, parts.join(QStringLiteral(", "))};
}

// ---------------------------------------------------------------- written

QByteArray IniEscapedName(const QString& name) {
  QByteArray result;
  result.reserve(name.size() * 3 / 2);
  for (QChar qc : name) {
    uint ch = qc.unicode();
    if (ch == '/') {
      result += '\\';
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-' || ch == '.') {
      result += static_cast<char>(ch);
    } else if (ch <= 0xFF) {
      result += '%';
      result += kHexDigits[ch / 16];
      result += kHexDigits[ch % 16];
    } else {
      result += "%U";
      char digits[4];
      for (int i = 3; i >= 0; --i, ch >>= 4) digits[i] = kHexDigits[ch % 16];
      result.append(digits, 4);
    }
  }
  return result;
}

QByteArray IniEscapedText(const QString& text) {
  const QString s = text.startsWith(u'@') ? QStringLiteral("@") + text : text;
  QByteArray out;
  out.reserve(s.size() + 2);
  bool needsQuotes = false;
  // After \0 or \xNN a following hex digit would be read as part of the
  // escape, so it is escaped too.
  bool escapeNextIfHex = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t ch = s[i].unicode();
    if (ch == ';' || ch == ',' || ch == '=') needsQuotes = true;
    if (escapeNextIfHex && IsHexDigit(ch)) {
      out += "\\x" + QByteArray::number(ch, 16);
      continue;
    }
    escapeNextIfHex = false;
    switch (ch) {
      case u'\0':
        out += "\\0";
        escapeNextIfHex = true;
        break;
      case u'\a':
        out += "\\a";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      case u'\v':
        out += "\\v";
        break;
      case u'"':
      case u'\\':
        out += '\\';
        out += static_cast<char>(ch);
        break;
      default:
        if (ch <= 0x1F) {
          out += "\\x" + QByteArray::number(ch, 16);
          escapeNextIfHex = true;
        } else if (ch < 0x80) {
          out += static_cast<char>(ch);
        } else {
          qsizetype end = i + 1;
          while (end < s.size() && s[end].unicode() >= 0x80) ++end;
          out += QStringView(s).sliced(i, end - i).toUtf8();
          i = end - 1;
        }
    }
  }
  if (needsQuotes || (!out.isEmpty() && (out.front() == ' ' || out.back() == ' '))) {
    out.prepend('"');
    out.append('"');
  }
  return out;
}

}  // namespace wareloom
