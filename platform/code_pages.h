// Byte tables of the code pages the program meets: OEM (code page 437) in
// table files that declare no page and ANSI (Windows-1252) in the windows,
// the Windows-1252 <-> Unicode step used at the Qt boundary, and the pages
// that other tables declare (DOS, Windows and ISO 8-bit pages, and UTF-8),
// each with the Windows page of its script beside it.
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

// ---- the code pages of table text ----
// Numbers are the Windows code page numbers; Mazovia, which Windows never
// numbered, is 620 (its number in the dBASE language driver list), UTF-8 is
// 65001. The 8-bit tables are generated from glibc iconv (code_page_tables.h).
inline constexpr int kCodePage437 = 437;
inline constexpr int kCodePage1252 = 1252;
inline constexpr int kCodePageMazovia = 620;
inline constexpr int kCodePageUtf8 = 65001;

// True for the 8-bit pages of the tables and for UTF-8.
bool IsSupportedCodePage(int page);
bool IsByteCodePage(int page);  // the 8-bit ones
// "DOS Cyrillic", "Windows Central European", "UTF-8"; "" for other numbers.
const char* CodePageTitle(int page);
// The supported pages in ascending order (UTF-8 last).
const int* SupportedCodePages(int* count);

// The character of byte `b` in 8-bit page `page` (0xFFFD for a page that is
// not one). An undefined byte 0x80-0x9F is the C1 control of its value, any
// other undefined byte U+F700 + byte, so each byte stays itself.
char32_t CodePageChar(int page, uint8_t b);
// The byte of `c` in 8-bit page `page`, or -1 when the page cannot hold it.
int CodePageByte(int page, char32_t c);

// The Windows code page of the windows beside a table page: 1252 for 437,
// 850, 860, 861, 863 and 865; 1250 for 852 and Mazovia; 1251 for 866; 1253
// for 737; 1254 for 857; the page itself for Windows and ISO pages and UTF-8;
// 0 for a page that is not supported.
int AnsiCodePageOf(int page);
// Table page -> its ANSI page and back, over a NUL-terminated text up to its
// NUL (in place allowed), exactly or by best fit as OemToAnsiBuffer; a copy
// where the page is its own ANSI page or is not supported.
void PageToAnsiBuffer(int page, const char* in, char* out);
void AnsiToPageBuffer(int page, const char* in, char* out);

}  // namespace platform
