// Break handling and the DOS request gate. Ctrl-C (SIGINT), Ctrl-\ as
// Ctrl-Break (SIGQUIT), SIGTERM and SIGHUP end the process with exit code 255
// after the terminal is put back, without the program's own ending. A signal
// that arrives while a DOS request is in progress (the gate is busy) takes
// effect when the request leaves the gate.
#pragma once

namespace dvx::platform {

// Called once by main() at start-up.
void InstallBreakHandling();

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the terminal back
// before the process dies of it. Called once by main() at start-up.
void InstallCrashCleanup();

// The gate every DOS request passes. Enter returns false when the gate is
// already busy (a request made from inside another); the caller then ends the
// process. Leave ends the process (exit code 255) when a break arrived while
// the gate was busy.
bool EnterDosGate();
void LeaveDosGate();
bool DosGateBusy();

// Tests only: an idle gate and no pending break.
void ResetDosGateForTests();

}  // namespace dvx::platform
