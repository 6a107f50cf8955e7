// wareloom-cli: starts the engine as the windowed program does (its program
// folder, the alias file, the user's date format), runs one command and
// stops the engine.
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTextStream>
#include <cstdio>

#include "app/engine_options.h"
#include "engine/services/engine_start.h"
#include "platform/net_services.h"
#include "platform/program_folder.h"
#include "tools/wareloom_cli/wareloom_cli.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Before the program's folder rule may change it: file names on the
  // command line are the user's, from here.
  const QString startFolder = QDir::currentPath();
  // The windowed program's rule: its own folder, or the data folder (and
  // working there) when installed.
  const platform::EnteredFolders& start = platform::EnterProgramFolder();
  if (start.error != 0) {
    std::fprintf(stderr, "Cannot use the folder %s: %s\n", start.folders.programFolder.c_str(),
                 start.errorText.c_str());
    return 1;
  }
  wareloom::StartEngineFromLocale(start.folders.programFolder, QLocale::system());

  QTextStream out(stdout);
  QTextStream err(stderr);
  int status = wareloom::RunWareloomCli(app.arguments().mid(1), out, err, startFolder,
                                        platform::IsTerminal(1));
  vestrel::EngineStop();
  return status;
}
