#include "settings/ansi_text.h"

#include <QList>

#include "platform/code_pages.h"

namespace wareloom {

QString FromAnsi(const std::string& text) {
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text) {
    char32_t u = platform::Cp1252ToUnicode(static_cast<uint8_t>(c));
    // Every Windows-1252 character lies in the Basic Multilingual Plane.
    result.append(QChar(static_cast<char16_t>(u)));
  }
  return result;
}

std::string ToAnsi(const QString& text) {
  std::string result;
  result.reserve(static_cast<size_t>(text.size()));
  for (char32_t u : text.toUcs4()) {
    int byte = platform::UnicodeToCp1252(u);
    result.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return result;
}

}  // namespace wareloom
