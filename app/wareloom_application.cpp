#include "app/wareloom_application.h"

#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/app_resources.h"
#include "app/command_boundary.h"
#include "engine/services/engine_start.h"

namespace wareloom {
namespace {

[[noreturn]] void EndProcess(int exitCode) {
  // Nothing of the program's is buffered but standard output; the engine has
  // already released its locks. Windows and statics are not torn down: the
  // process ends from inside a retry, with a command still on the stack.
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace

WareloomApplication::WareloomApplication(int& argc, char** argv)
    : QApplication(argc, argv), programExit_(EndProcess) {
  // The name where the desktop shows the running program. Not the display
  // name: that would be appended to every window's caption.
  setApplicationName(QStringLiteral("Online Wareloom"));
  setDesktopFileName(QStringLiteral("wareloom"));
  setWindowIcon(ProgramIconSet());
}

WareloomApplication* WareloomApplication::Instance() {
  return qobject_cast<WareloomApplication*>(QCoreApplication::instance());
}

void WareloomApplication::RequestQuit(int exitCode) {
  ++quitRequests_;
  quitCode_ = exitCode;
  QCoreApplication::exit(exitCode);
}

void WareloomApplication::PumpEvents() {
  const int before = quitRequests_;
  QCoreApplication::processEvents();
  if (quitRequests_ != before) {
    vestrel::EngineStop();
    programExit_(quitCode_);
  }
}

void WareloomApplication::SetProgramExit(ProgramExit exit) {
  programExit_ = exit ? std::move(exit) : ProgramExit(EndProcess);
}

bool WareloomApplication::notify(QObject* receiver, QEvent* event) {
  // Commands catch their own errors (RunCommand). This is for a handler
  // elsewhere that lets one escape: shown the same way rather than ending the
  // program through the event loop.
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorMessage(ExceptionMessage(error));
  } catch (...) {
    ShowErrorMessage(QStringLiteral("Unknown error"));
  }
  return false;
}

bool WareloomApplication::event(QEvent* event) {
  // A quit that did not come through RequestQuit (the session ending).
  if (event->type() == QEvent::Quit) {
    ++quitRequests_;
    quitCode_ = 0;
  }
  return QApplication::event(event);
}

}  // namespace wareloom
