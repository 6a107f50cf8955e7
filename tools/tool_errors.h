// The engine error routine of the command-line tools: each report is printed
// on standard error as the engine words it and marks the command failed,
// instead of raising, so that a command can finish what it safely can.
#pragma once

namespace wareloom {

// Installs the routine (after EngineStart, which sets the default one).
void InstallToolErrorHandler();
// Whether a report arrived since the last ClearEngineFailure.
bool EngineFailed();
void ClearEngineFailure();

}  // namespace wareloom
