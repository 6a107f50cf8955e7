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
// for this build, or "upload"
// with an optional "--port PORT" for a server on another control port than
// the services table's "ftp", or "import FILE.csv" / "export FILE.csv" (a
// relative FILE from `startFolder`, the working directory the program was
// started in; the current one when empty). Messages go to `out`, the error
// to `err`. Answers the exit status: 0 done, 1 failed, 2 usage error.
// REQUIRES: a QCoreApplication and a started engine.
int RunWareloomCli(const QStringList& args, QTextStream& out, QTextStream& err,
                   const QString& startFolder = QString());

}  // namespace wareloom
