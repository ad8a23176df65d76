// Breaks in a web page: there are no signals. The page ends a run by ending
// its keyboard input (the program then ends as when standard input ends),
// and a crash is the page's to report. The gate itself is dos_gate.cpp.
#include "platform/process/signals.h"

namespace dvx::platform {

void InstallCrashCleanup() {}

void InstallBreakHandling() {}

// A page never stops the program: the hooks are kept and never called.
void SetStopHooks(StopHookFn /*onStop*/, StopHookFn /*onContinue*/) {}

}  // namespace dvx::platform
