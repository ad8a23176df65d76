// Ending the process. Everything that ends the run goes through ExitProcess so
// that the terminal is always put back first.
#pragma once

#include <cstdint>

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

// Writes the pending output (below), runs the registered cleanup (terminal
// restore), then ends the process. In tests an intercept may be installed
// after the pending output is written; it must not return (throw instead).
[[noreturn]] void ExitProcess(int code);

// The end of the process from a signal handler (or after a deferred break):
// the pending output, the cleanup, then the end, with no stdio and no test
// intercept, so it is async-signal-safe.
[[noreturn]] void ExitProcessFromSignal(int code);

// The one cleanup run before the process ends, by ExitProcess and by the
// signal path. It must be safe to call from a signal handler and more than
// once. RunExitCleanup writes the pending output first.
using CleanupFn = void (*)();
void SetExitCleanup(CleanupFn fn);
void RunExitCleanup();

// Pending output: `length` bytes at `bytes` that belong at `offset` of the
// open host file `fd` and are not written yet (a file's restored blocks
// waiting for one large write). Whatever ends the process before the program
// writes them, even a signal in the middle of a request, writes them first.
// A new call replaces the last (the handler never sees half of one); the
// bytes must stay unchanged until the next call. fd < 0 or length 0: none.
void SetPendingOutput(int fd, const uint8_t* bytes, uint64_t offset, uint32_t length);
// Writes the pending output at its offset, once (then there is none), with
// plain lseek() and write(): async-signal-safe. Errors are ignored; this is
// the last that can be done.
void WritePendingOutput();

// Tests only: called instead of ending the process. Must throw.
using ExitInterceptFn = void (*)(int code);
void SetExitInterceptForTests(ExitInterceptFn fn);

}  // namespace dvx::platform
