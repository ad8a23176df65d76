// SIGINT, SIGTERM and SIGHUP as a request to stop, the way dvxpack and
// dvxtool answer them. A stop signal that was ignored when the program
// started stays ignored: whoever started it asked for that (SIGHUP under
// nohup, SIGINT for a background job of a shell without job control).
#pragma once

namespace dvx::platform {

// Notes the first stop signal; the program polls StopSignal() and ends when
// it has cleaned up. Reads and writes a signal interrupts are restarted.
void CatchStopSignals();

// The first stop signal noted, 0 when none.
int StopSignal();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char* StopSignalName(int signal);

// On a stop signal, runs `cleanup` and then ends the process by that signal,
// as if it had not been caught. `cleanup` runs in the signal handler, with
// the stop signals held back: it must be async-signal-safe.
using StopCleanupFn = void (*)();
void EndOnStopSignals(StopCleanupFn cleanup);

// While one lives, the stop signals wait, so that a handler never sees what
// the program is half way through changing. Those that were already held
// back stay so after it.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  unsigned released_ = 0;  // bit i: kStopSignals[i] is let through again at the end
};

}  // namespace dvx::platform
