// Ending the process. Everything that ends the run goes through ExitProcess so
// that the terminal is always put back first.
#pragma once

namespace dvx::platform {

// Exit codes the program documents (see README).
enum ExitCode : int {
  kExitCompleted = 0,
  kExitAborted = 1,
  kExitFault = 3,       // run-time fault report
  kExitInputEnded = 4,  // standard input ended while a key was awaited
  kExitDosReentered = 23,
  kExitBreak = 255,
};

// Runs the registered cleanup (terminal restore), then ends the process.
// In tests an intercept may be installed; it must not return (throw instead).
[[noreturn]] void ExitProcess(int code);

// The end of the process from a signal handler (or after a deferred break):
// the cleanup, then the end, with no stdio and no test intercept, so it is
// async-signal-safe.
[[noreturn]] void ExitProcessFromSignal(int code);

// The one cleanup run before the process ends, by ExitProcess and by the
// signal path. It must be safe to call from a signal handler and more than once.
using CleanupFn = void (*)();
void SetExitCleanup(CleanupFn fn);
void RunExitCleanup();

// Tests only: called instead of ending the process. Must throw.
using ExitInterceptFn = void (*)(int code);
void SetExitInterceptForTests(ExitInterceptFn fn);

}  // namespace dvx::platform
