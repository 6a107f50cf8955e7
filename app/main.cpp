// Wareloom: enter the program folder, start the engine, create the six
// windows, show the main window and run the event loop; at the end the engine
// releases its locks before the windows (and the tables they hold open) go.
#include <QMessageBox>
#include <QString>

#include "app/app_forms.h"
#include "app/document_opener.h"
#include "app/engine_options.h"
#include "app/main_form.h"
#include "app/wareloom_application.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

int main(int argc, char** argv) {
  wareloom::WareloomApplication app(argc, argv);
  // Where catalog.dbf and catalog.htm are kept, and the working directory:
  // the program's own folder, or the data folder for an installed program.
  const platform::EnteredFolders& start = platform::EnterProgramFolder();
  if (start.error != 0) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                          QStringLiteral("Cannot use the folder %1: %2")
                              .arg(QString::fromLocal8Bit(start.folders.programFolder),
                                   QString::fromLocal8Bit(start.errorText)),
                          QMessageBox::Ok);
    return 1;
  }
  wareloom::StartEngineFromLocale(start.folders.programFolder, QLocale::system(),
                                  wareloom::WindowedProgramHooks(app));
  int exitCode = 0;
  {
    wareloom::FormOptions formOptions;
    // help.htm of an installed program is in its shared folder.
    const platform::ProgramFolders folders = start.folders;
    formOptions.documentOpener = [folders](const QString& fileName) {
      wareloom::OpenDocumentWithShell(QString::fromLocal8Bit(
          platform::AccompanyingDocument(folders, fileName.toLocal8Bit().toStdString())));
    };
    wareloom::AppForms forms = wareloom::CreateForms(formOptions);
    forms.CatMainForm->show();
    exitCode = app.exec();
    vestrel::EngineStop();
  }
  return exitCode;
}
