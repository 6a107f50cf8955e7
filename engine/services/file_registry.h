// The process-wide FileMutex and OpenFileRegistry through which DiskFile
// objects on one path share one operating-system handle.
#pragma once

namespace vestrel {

// Creates the mutex and an empty registry (engine start).
void StartFileRegistry();
// Releases the range locks still held by registered files, then disposes of
// the registry (not of the files) and the mutex (end of program).
void StopFileRegistry();

}  // namespace vestrel
