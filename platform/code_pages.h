// Byte tables for the two 8-bit code pages the program meets: OEM (code page
// 437) in table files and ANSI (Windows-1252) in the windows, plus the
// Windows-1252 <-> Unicode step used only at the Qt boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Code page 437 upper-case table of the engine (identity but for 51 bytes).
extern const uint8_t kUpperCase437[256];

// ANSI upper-casing of Windows-1252 bytes, in place (as CharUpperBuffA).
void AnsiUpperBuffer(char* text, size_t length);
std::string AnsiUpper(const std::string& text);

// OEM <-> ANSI over a NUL-terminated text up to its NUL (in place allowed):
// exact where the character exists in both, the unaccented letter as best fit,
// '?' when nothing fits.
void OemToAnsiBuffer(const char* in, char* out);
void AnsiToOemBuffer(const char* in, char* out);
uint8_t OemToAnsi(uint8_t c);
uint8_t AnsiToOem(uint8_t c);

// Windows-1252 <-> Unicode. The five bytes that Windows-1252 leaves undefined
// map to the C1 controls of the same value.
char32_t Cp1252ToUnicode(uint8_t c);
// Answers -1 when Windows-1252 cannot hold the character.
int UnicodeToCp1252(char32_t c);

}  // namespace platform
