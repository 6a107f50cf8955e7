// The application object: its title, the last-resort catch for an exception
// that escapes an event handler, the record of the user's request to quit,
// and the pump hook that the engine calls while it waits in a retry.
// One per process, on the user-interface thread.
#pragma once

#include <QApplication>
#include <functional>

namespace wareloom {

class WareloomApplication : public QApplication {
  Q_OBJECT

 public:
  using ProgramExit = std::function<void(int exitCode)>;

  WareloomApplication(int& argc, char** argv);

  // The running application, or nullptr when it is some other kind.
  static WareloomApplication* Instance();

  // The user asked to end the program (Exit, or the main window closed):
  // noted, and the event loop is told to end.
  void RequestQuit(int exitCode = 0);
  int QuitRequests() const { return quitRequests_; }

  // The engine's pump hook: runs pending events; when the user asked to quit
  // while they ran, ends the engine and the process at once.
  void PumpEvents();
  // Replaces the way the process ends (tests); the default never returns.
  void SetProgramExit(ProgramExit exit);

  bool notify(QObject* receiver, QEvent* event) override;

 protected:
  bool event(QEvent* event) override;

 private:
  int quitRequests_ = 0;
  int quitCode_ = 0;
  ProgramExit programExit_;
};

}  // namespace wareloom
