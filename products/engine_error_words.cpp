#include "products/engine_error_words.h"

#include <cctype>

#include "products/product_table.h"

namespace wareloom {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "Vestrel Error <code>, Subcode <n>  <text>" ("SubCode" from the engine's
// own handler) for the given code.
bool IsReportOfCode(std::string_view message, std::string_view code) {
  constexpr std::string_view kReport = "Vestrel Error ";
  if (!StartsWith(message, kReport)) return false;
  message.remove_prefix(kReport.size());
  return StartsWith(message, code) && message.substr(code.size(), 1) == ",";
}

// The text after the report's subcode: the file the engine names.
std::string_view ReportedFile(std::string_view message) {
  const size_t at = message.find("  ");
  return at == std::string_view::npos ? std::string_view() : message.substr(at + 2);
}

bool IsMissingProductTable(std::string_view message) {
  constexpr std::string_view kCannotFind = "Cannot find file ";
  if (!StartsWith(message, kCannotFind)) return false;
  std::string_view path = message.substr(kCannotFind.size());
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return SameNameIgnoringCase(path, kProductTableName);
}

std::string WithDetail(std::string sentence, std::string_view message) {
  return sentence + "\n\n" + std::string(message);
}

}  // namespace

bool IsLockConflict(std::string_view message) {
  return IsReportOfCode(message, "33") || message == "Record is locked by another user";
}

bool IsHeldOpenElsewhere(std::string_view message) { return IsReportOfCode(message, "32"); }

std::string InWords(std::string_view message) {
  if (IsLockConflict(message)) return WithDetail(kLockConflictText, message);
  if (IsHeldOpenElsewhere(message)) {
    std::string sentence = kHeldOpenText;
    const std::string_view file = ReportedFile(message);
    if (!file.empty()) sentence += ": " + std::string(file);
    return WithDetail(sentence + "\n" + kHeldOpenAdvice, message);
  }
  if (IsMissingProductTable(message)) return WithDetail(kNoProductTableText, message);
  return std::string(message);
}

std::string BuildLocalInWords(std::string_view message) {
  if (StartsWith(message, "List index out of bounds (")) {
    return std::string(message) + "\n" + kTooManyHeadingsText;
  }
  return InWords(message);
}

}  // namespace wareloom
