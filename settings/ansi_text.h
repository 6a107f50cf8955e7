// Text at the boundary between the engine and settings (8-bit Windows-1252,
// the program's "ANSI" code page) and Qt's Unicode strings.
#pragma once

#include <QString>
#include <string>

namespace wareloom {

// Every byte as its Windows-1252 character.
QString FromAnsi(const std::string& text);

// Every character as its Windows-1252 byte; '?' for one that Windows-1252
// cannot hold.
std::string ToAnsi(const QString& text);

}  // namespace wareloom
