// SIGINT, SIGTERM and SIGHUP as a request to stop: dvxpack polls it between
// blocks, cleans up what it made and ends with 128 + the signal number.
#pragma once

namespace dvx {

// Installs the handlers. A signal ignored when the program started (a
// background job of a shell without job control) stays ignored.
void CatchStopSignals();

// The first stop signal received, 0 when none.
int StopSignal();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char* StopSignalName(int signal);

}  // namespace dvx
