// wareloom-cli: Build Local and Upload Catalog without the windows, for a
// nightly rebuild and upload from cron. Each command runs the very code of
// its menu command, with the same settings store, program folder and working
// directory; the messages that the windows show in boxes are printed, and
// the "Connect to the Net" question is not asked.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace wareloom {

// Runs `args` (the arguments after the program name): "build" with an
// optional "--style classic|modern" that overrides the page style setting
// for this build, or "upload" with an optional "--port PORT" for a server on
// another port than the settings' (or the protocol's own) and
// "--trust-host-key SHA256:..." to trust and record an SFTP server's host key
// that is not known yet, or "import FILE.csv" / "export FILE.csv" (a relative
// FILE from `startFolder`, the working directory the program was started in;
// the current one when empty), or "--help" (the usage, to `out`). Messages go
// to `out`, the error to `err`; with `terminal` (`out` is one) the upload's
// progress is one line written over. Answers the exit status: 0 done, 1
// failed, 2 usage error.
// REQUIRES: a QCoreApplication and a started engine.
int RunWareloomCli(const QStringList& args, QTextStream& out, QTextStream& err,
                   const QString& startFolder = QString(), bool terminal = false);

}  // namespace wareloom
