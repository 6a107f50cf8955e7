// The message boxes of the data-aware controls: the error that ended an
// operation of the grid or the navigator, and the confirmation before a
// record is deleted. Each defaults to a message box; the program routes
// errors to its own error display, tests replace both.
#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace wareloom {

inline constexpr char kDeleteRecordQuestion[] = "Delete record?";

struct DataPrompts {
  std::function<void(QWidget* parent, const QString& text)> showError;
  // OK and Cancel; true for OK.
  std::function<bool(QWidget* parent, const QString& text)> askOkCancel;

  void ShowError(QWidget* parent, const QString& text) const;
  bool AskOkCancel(QWidget* parent, const QString& text) const;
};

// An exception's message for the user: UTF-8 when it is valid UTF-8 (a path
// as Linux keeps it), Windows-1252 otherwise (the engine's 8-bit texts); a
// report on the product table in words (products/engine_error_words.h).
QString DataErrorText(const std::exception& error);

}  // namespace wareloom
