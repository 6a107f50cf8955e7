#include "engine/services/char_tables.h"

#include <algorithm>

#include "platform/code_pages.h"

namespace vestrel {

const uint8_t* const UpperCaseTable = platform::kUpperCase437;

// Set at definition as well as at engine start, so that a caller that runs
// before EngineStart (a command-line tool, a unit test) compares names the
// same way.
const uint8_t* CaseTable = platform::kUpperCase437;
const uint8_t* CollationTable = nullptr;

void StartCharTables() {
  CaseTable = UpperCaseTable;
  CollationTable = nullptr;
}

namespace {

int Difference(uint8_t a, uint8_t b, const uint8_t* table) {
  if (a == b) return 0;
  return table ? table[a] - table[b] : a - b;
}

int Sign(int difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

}  // namespace

int CompareText(const char* s1, const char* s2, const uint8_t* table, int32_t* position) {
  int32_t place = 0;
  int difference = 0;
  if (!s1 || !s2) {
    difference = s1 ? 1 : s2 ? -1 : 0;
  } else {
    uint8_t c1;
    do {
      c1 = static_cast<uint8_t>(s1[place]);
      uint8_t c2 = static_cast<uint8_t>(s2[place]);
      difference = Difference(c1, c2, table);
      ++place;
    } while (difference == 0 && c1 != 0);
  }
  if (position) *position = place;
  return Sign(difference);
}

int CompareKeys(const char* keyA, int32_t lengthA, const char* keyB, int32_t lengthB,
                const uint8_t* table, char pad, int32_t* position) {
  lengthA = std::max(lengthA, 0);
  lengthB = std::max(lengthB, 0);
  int32_t maxLength = std::max(lengthA, lengthB);
  uint8_t padByte = static_cast<uint8_t>(pad);
  int32_t place = 0;
  int difference;
  do {
    uint8_t a = place < lengthA ? static_cast<uint8_t>(keyA[place]) : padByte;
    uint8_t b = place < lengthB ? static_cast<uint8_t>(keyB[place]) : padByte;
    difference = Difference(a, b, table);
    ++place;
  } while (difference == 0 && place < maxLength);
  if (difference == 0) {
    ++place;
    difference = lengthA - lengthB;
  }
  if (position) *position = place;
  if (difference == 0) return 0;
  if (difference < 0) return -1;
  return place <= lengthA ? 1 : -1;
}

void CharToOem(const char* in, char* out) { platform::AnsiToOemBuffer(in, out); }

void OemToChar(const char* in, char* out) { platform::OemToAnsiBuffer(in, out); }

std::string CharToOem(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(platform::AnsiToOem(static_cast<uint8_t>(c)));
  return out;
}

std::string OemToChar(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(platform::OemToAnsi(static_cast<uint8_t>(c)));
  return out;
}

void TableToProgramText(int page, const char* in, char* out) {
  platform::PageToAnsiBuffer(page, in, out);
}

void ProgramToTableText(int page, const char* in, char* out) {
  platform::AnsiToPageBuffer(page, in, out);
}

int ProgramTextCodePage(int page) {
  const int ansi = platform::AnsiCodePageOf(page);
  return ansi ? ansi : platform::kCodePage1252;
}

}  // namespace vestrel
