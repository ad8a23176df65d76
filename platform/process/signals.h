// Break handling and the DOS request gate. Ctrl-C (SIGINT), Ctrl-\ as
// Ctrl-Break (SIGQUIT), SIGTERM and SIGHUP end the process with exit code 255
// after the terminal is put back, without the program's own ending. Ctrl-C
// and Ctrl-\ that arrive while a DOS request is in progress (the gate is
// busy, the critical-error dialog included) take effect when the request
// leaves the gate; SIGTERM and SIGHUP come from outside and end the process
// at once, whatever it waits for. Standard output that has no reader any more
// (SIGPIPE) ends nothing: the screen output is dropped and the run goes on.
// SIGTSTP puts the terminal back and stops; the run takes it over again when
// it continues (the stop hooks).
#pragma once

namespace dvx::platform {

// Called once by the run at start-up.
void InstallBreakHandling();

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the terminal back
// before the process dies of it. Called once by main() at start-up.
void InstallCrashCleanup();

// What a stop does to the terminal before the process stops (onStop) and
// after it continues (onContinue). Both run in the signal handler: they must
// be async-signal-safe. Installed by the console start-up.
using StopHookFn = void (*)();
void SetStopHooks(StopHookFn onStop, StopHookFn onContinue);

// The gate every DOS request passes. Enter returns false when the gate is
// already busy (a request made from inside another); the caller then ends the
// process. Leave ends the process (exit code 255) when a break arrived while
// the gate was busy.
bool EnterDosGate();
void LeaveDosGate();
bool DosGateBusy();

// The host's break handler asks: true when a request is in progress, so the
// break is noted and takes effect when the gate is left. Async-signal-safe.
bool DeferBreak();

// Tests only: an idle gate and no pending break.
void ResetDosGateForTests();

}  // namespace dvx::platform
