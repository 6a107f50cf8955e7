// Opening a document with the user's default program for it (the browser for
// .htm), as the shell's "open" does. The name is looked up in the current
// working directory. Where the Windows shell would show its own message, the
// desktop shows nothing: so when the file is missing or no program could be
// started for it, the user is told which file could not be opened and why.
#pragma once

#include <QString>
#include <functional>

namespace wareloom {

using DocumentOpener = std::function<void(const QString& fileName)>;

// QDesktopServices on the file in the current working directory; a failure
// is shown through the application's error message.
void OpenDocumentWithShell(const QString& fileName);

// The message for a document that could not be opened, or empty when
// `opened`.
QString OpenFailureMessage(const QString& path, bool exists, bool opened);

}  // namespace wareloom
