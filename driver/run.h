// The run sequence: the top of the program.
#pragma once

namespace dvx {

// The program's main sequence, from the first step to the end of the run.
[[noreturn]] void RunProgram();

// Tests only: every module as at process start (no options, no paths, no
// start window, no open volume or file, no fault hooks), so runs in one
// process are alike.
void ResetProgramForTests();

}  // namespace dvx
