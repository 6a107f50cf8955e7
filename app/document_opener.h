// Opening a document with the user's default program for it (the browser for
// .htm), as the shell's "open" does. The name is looked up in the current
// working directory; whether a program could be started is not examined.
#pragma once

#include <QString>
#include <functional>

namespace wareloom {

using DocumentOpener = std::function<void(const QString& fileName)>;

// QDesktopServices on the file in the current working directory.
void OpenDocumentWithShell(const QString& fileName);

}  // namespace wareloom
