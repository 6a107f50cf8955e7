// Numbers as spreadsheet programs write them into CSV files: a decimal point
// or a decimal comma, with or without thousands separators (1,234.50 and
// 1.234,50). A form that two readings fit (1,234: one thousand two hundred
// and thirty-four, or one and 234 thousandths) is not guessed at: the
// import reports it, since a wrong guess changes the value a thousandfold.
// Plain C++, no Qt.
#pragma once

#include <string>
#include <string_view>

namespace wareloom {

struct CsvNumber {
  enum Form { kNumber, kNotANumber, kAmbiguous };
  Form form = kNotANumber;
  // kNumber: the number in the table's text form (a point, no separators),
  // for vestrel::ParseDbfNumber. kAmbiguous: the value written so that it
  // reads one way each: without the separator (`asThousands`) and as a
  // decimal (`asDecimal`), in the file's conventions.
  std::string text;
  std::string asThousands;
  std::string asDecimal;
};

// Reads `value` (no blanks around it) from a file whose values are separated
// by `separator` (',' or ';'). Accepted: digits with one decimal mark, a
// point or a comma; thousands separators (commas before a decimal point,
// points before a decimal comma, or two or more of one mark), each group
// after the first of exactly three digits and the first of one to three not
// starting with 0; a sign in front and an exponent after, as in the table's
// own form. Ambiguous: one comma after a first group and before exactly three
// digits (1,234); and so one point in a file separated by semicolons, where
// the decimal comma is the usual mark and a point is the thousands separator
// (1.234). Anything else that holds a separator is not a number; a value
// without separators is passed on as it is.
CsvNumber ReadCsvNumber(std::string_view value, char separator);

}  // namespace wareloom
