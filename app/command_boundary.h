// The application's error boundary: every command of the main window runs
// through RunCommand, so an exception raised inside a command ends that
// command, its message is shown in a message box and control goes back to the
// event loop with the windows as they are.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace wareloom {

using ErrorMessageShower = std::function<void(const QString& message)>;

// Runs `command`; an exception it raises is shown and swallowed.
void RunCommand(const std::function<void()>& command);

// Shows `message` as the application does for an error (a critical message
// box with an OK button), or through the shower a test installed.
void ShowErrorMessage(const QString& message);

// Replaces the shower; an empty one puts the message box back. Returns the
// previous shower so a test can restore it.
ErrorMessageShower SetErrorMessageShower(ErrorMessageShower shower);

// The text of an exception for the user. Engine messages are 8-bit: a message
// that is valid UTF-8 (a path as Linux keeps it) is read as UTF-8, any other
// as Windows-1252.
QString ExceptionMessage(const std::exception& error);
QString MessageFromBytes(const std::string& bytes);

}  // namespace wareloom
