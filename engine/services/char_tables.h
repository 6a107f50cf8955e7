// The engine's upper-case table (code page 437), the case and collation table
// pointers, the two comparison routines, and the OEM/ANSI conversions the
// dataset uses. The engine stores and compares bytes; it converts nothing on
// its own. The pointers are process-wide and read on the user-interface
// thread only.
#pragma once

#include <cstdint>
#include <string>

namespace vestrel {

// 256 bytes: the upper-case form of each code page 437 byte.
extern const uint8_t* const UpperCaseTable;

// Names are compared through CaseTable (UpperCaseTable), index keys through
// CollationTable (none: plain unsigned byte order).
extern const uint8_t* CaseTable;
extern const uint8_t* CollationTable;

// Sets CaseTable to UpperCaseTable and CollationTable to none.
void StartCharTables();

// Compares two NUL-terminated texts byte by byte, through `table` when one is
// given (bytes the table maps alike are equal). Answers -1, 0 or 1. A missing
// text sorts before a present one; two missing texts are equal.
// `position` (may be null) receives the 1-based place of the first
// difference, the length of s1 + 1 for equal texts, or 0 when a text is
// missing.
int CompareText(const char* s1, const char* s2, const uint8_t* table, int32_t* position = nullptr);

// Compares two counted keys, the shorter padded with `pad`, through `table`
// when one is given. Answers 0 only for keys of equal length and bytes. Keys
// that agree over the padded length answer -1 whichever is longer, and so does
// a difference where A is above B among the pad bytes added to A.
// `position` (may be null) receives one past the place where the comparison
// stopped (the longer length + 1 when the keys agree over it, 2 for two
// empty keys).
int CompareKeys(const char* keyA, int32_t lengthA, const char* keyB, int32_t lengthB,
                const uint8_t* table, char pad, int32_t* position = nullptr);

// ANSI (Windows-1252) -> OEM (code page 437) and back, over a NUL-terminated
// text up to its NUL; `out` may be `in` and must have room for the text and
// its NUL.
void CharToOem(const char* in, char* out);
void OemToChar(const char* in, char* out);
// The same for every byte of a counted text.
std::string CharToOem(const std::string& text);
std::string OemToChar(const std::string& text);

// The same between a table's text in code page `page` (its declaration,
// table_code_page.h) and the program's text, which is in the Windows code
// page of that script (platform::AnsiCodePageOf: 1251 beside 866, 1250
// beside 852 and Mazovia, 1252 beside 437 and 850). For 437 these are
// CharToOem and OemToChar; a table in a Windows or ISO page, or in UTF-8, is
// already program text and is copied unchanged.
void TableToProgramText(int page, const char* in, char* out);
void ProgramToTableText(int page, const char* in, char* out);
// The code page of the program's text beside a table in `page`.
int ProgramTextCodePage(int page);

}  // namespace vestrel
