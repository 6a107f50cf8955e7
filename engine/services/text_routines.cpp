#include "engine/services/text_routines.h"

#include "platform/code_pages.h"

namespace vestrel {

bool IsTrueLetter(char c) {
  // The terminating NUL of TrueLetters is not a letter.
  return c != '\0' && std::string_view(TrueLetters).find(c) != std::string_view::npos;
}

std::string TrimSetUpper(std::string_view text, std::string_view set) {
  size_t last = text.find_last_not_of(set);
  if (last == std::string_view::npos) return std::string();
  size_t first = text.find_first_not_of(set);
  return platform::AnsiUpper(std::string(text.substr(first, last - first + 1)));
}

std::string TrimLeft(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first));
}

std::string TrimRight(std::string_view text) {
  size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return std::string();
  return std::string(text.substr(0, last + 1));
}

}  // namespace vestrel
