// What every layer of a run shares: the run's paths and the one termination
// routine every ordinary ending passes through. Low modules (paths/, archive/)
// end the run here without knowing the driver above them.
#pragma once

#include <cstdint>
#include <string>

#include "console/window.h"

namespace dvx {

// Termination modes; the values are the codes the critical-error exit passes.
enum class TerminateMode : uint8_t {
  Aborted = 0,
  AbortedAfterFault = 1,  // returns to its caller
  Help = 2,
  Completed = 255,
};

// The run's state. Paths are in the normalised form (drive, ":", "\",
// directories, "\").
struct SessionState {
  std::string SourceDir;
  std::string DestDir;
  std::string VolumeBase;
  WindowHandle StartWindow = kNoWindow;  // where the closing output goes
};

extern SessionState Session;

// Prints the closing output of the mode and ends the process. Exit codes: 0
// completed or help, 1 aborted. AbortedAfterFault belongs to
// TerminateAfterFault, the one ending that returns to its caller (the fault
// report).
[[noreturn]] void Terminate(TerminateMode mode);
// The same with another exit code (a declined destination shows the help but exits 1).
[[noreturn]] void TerminateWithExitCode(TerminateMode mode, int exitCode);

// The fault pre-report hook: the closing output of AbortedAfterFault; returns.
void TerminateAfterFault();

}  // namespace dvx
