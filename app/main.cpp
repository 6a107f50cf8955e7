// Wareloom: start the engine, create the six windows, show the main window
// and run the event loop; at the end the engine releases its locks before the
// windows (and the tables they hold open) go.
#include "app/app_forms.h"
#include "app/engine_options.h"
#include "app/main_form.h"
#include "app/wareloom_application.h"
#include "engine/services/engine_start.h"

int main(int argc, char** argv) {
  wareloom::WareloomApplication app(argc, argv);
  vestrel::EngineStart(wareloom::MakeEngineOptions(app));
  int exitCode = 0;
  {
    wareloom::AppForms forms = wareloom::CreateForms();
    forms.CatMainForm->show();
    exitCode = app.exec();
    vestrel::EngineStop();
  }
  return exitCode;
}
