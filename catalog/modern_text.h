// The texts of the modern page: UTF-8, each escaped for the place it goes
// (HTML text and attribute values, a JSON string in a script element, a CSS
// string in the style sheet), so that no text from the settings or the
// product table is ever read as markup and none can end the element it
// stands in. Qt-free.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_pages.h"

namespace wareloom {

// Whether HTML allows `c` in a page: not a NUL, not a control character
// other than tab, line feed, form feed and carriage return, not a surrogate
// or a noncharacter (U+FDD0 to U+FDEF, U+xFFFE, U+xFFFF).
bool AllowedInHtml(char32_t c);

// Appends text of code page `page` (read as ForEachPageCharacter reads it)
// as HTML text, fit for an element's content and for a quoted attribute
// value: & < > " as character references, a character HTML does not allow
// as U+FFFD (the replacement character, shown where a table holds a control
// character).
void AppendHtml(std::string& out, std::string_view text, int page = platform::kCodePageUtf8);
std::string Html(std::string_view text, int page = platform::kCodePageUtf8);

// Appends a JSON string, quotes included, for a JSON-LD script element: the
// escapes JSON requires, and < > & and every character HTML does not allow
// in a page (U+2028 and U+2029 too) as \uXXXX, so that no text can end the
// script element and every character comes through unchanged.
void AppendJsonString(std::string& out, std::string_view text, int page = platform::kCodePageUtf8);

// Appends a CSS string, quotes included, for the inline style sheet: " and
// \ escaped, and < (so that no text can end the style element), line breaks
// and characters HTML does not allow as CSS hexadecimal escapes.
void AppendCssString(std::string& out, std::string_view utf8);

// The page's description for search engines: `text` as plain text on one
// line (every run of white space one blank), cut after a word when it is
// longer than `limit` characters, with "…" to show the cut, at most `limit`
// characters in all.
std::string DescriptionText(std::string_view utf8, size_t limit = 160);

// The tel: address of a telephone number as typed ("+1 (613) 555-0199"
// gives "tel:+16135550199"): its digits up to the first letter, with a
// leading plus; empty when it has no digit.
std::string TelHref(std::string_view tel);

// The mailto: address of an e-mail address: empty unless it is one address
// (one @ with text on both sides, no blank or control character), every
// byte but letters, digits and @ . _ + - percent-encoded.
std::string MailtoHref(std::string_view email);

// Whether `tag` has the form of a language tag: a primary language of two
// or three letters, then subtags of one to eight letters or digits, each
// after a hyphen ("en", "de-CH", "sr-Latn-RS"), 35 characters at most.
bool IsLanguageTag(std::string_view tag);

}  // namespace wareloom
