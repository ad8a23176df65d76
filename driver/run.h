// The run sequence: the top of the program.
#pragma once

namespace dvx {

// The program's main sequence, from the first step to the end of the run.
[[noreturn]] void RunProgram();

// Tests only: the driver's state of process start (no options, no paths, no
// start window) and its fault hooks removed, so runs in one process are alike.
void ResetRunForTests();

}  // namespace dvx
