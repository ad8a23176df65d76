// The run sequence and the one termination routine every ordinary ending
// passes through.
#pragma once

#include <cstdint>
#include <string>

namespace dvx {

// Termination modes.
enum TerminateMode : uint8_t {
  kAborted = 0,
  kAbortedAfterFault = 1,  // returns to its caller
  kHelp = 2,
  kCompleted = 255,
};

// Paths of the run, in the normalised form (drive, ":", "\", directories, "\").
extern std::string SourceDir;
extern std::string DestDir;
extern std::string VolumeBase;

// Prints the closing output of the mode and ends the process. Exit codes: 0
// completed or help, 1 aborted. Mode 1 belongs to TerminateAfterFault, the one
// ending that returns to its caller (the fault report).
[[noreturn]] void Terminate(uint8_t mode);
// The same with another exit code (a declined destination shows the help but exits 1).
[[noreturn]] void TerminateWithExitCode(uint8_t mode, int exitCode);

// The fault pre-report hook: the closing output of mode 1; returns.
void TerminateAfterFault();

// The program's main sequence, from the first step to the end of the run.
[[noreturn]] void RunProgram();

// Tests only: the driver's state of process start (no options, no paths, no
// start window) and its fault hooks removed, so runs in one process are alike.
void ResetRunForTests();

}  // namespace dvx
