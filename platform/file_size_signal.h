// The signal a write past the file size limit (RLIMIT_FSIZE) raises: its
// default ends the process before the write returns, so nothing the program
// wrote so far can be taken back. Ignored, the write fails instead (EFBIG, a
// full disk to the engine) and the engine's undo runs.
#pragma once

namespace platform {

// Ignores SIGXFSZ for the rest of the process's life; programs that run the
// engine call it at start.
void IgnoreFileSizeSignal();

}  // namespace platform
