// Breaks on Windows: the console's control events. Ctrl-C and Ctrl-Break are
// typed breaks (they wait for a DOS request in progress); closing the console,
// logging off and shutting down come from outside and end the run at once.
// The handler runs on a thread of its own, so the end of the process from
// there also ends a wait for a key. There is no stop on Windows: the stop
// hooks are kept and never called.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/process/process.h"
#include "platform/process/signals.h"

namespace dvx::platform {
namespace {

std::atomic<StopHookFn> stopHook{nullptr};
std::atomic<StopHookFn> continueHook{nullptr};

BOOL WINAPI OnControl(DWORD event) {
  bool typed = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (typed && DeferBreak()) return TRUE;
  ExitProcessFromSignal(kExitBreak);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RunExitCleanup();
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int sig) {
  RunExitCleanup();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void InstallCrashCleanup() {
  SetUnhandledExceptionFilter(OnCrash);
  std::signal(SIGABRT, OnAbort);
}

void InstallBreakHandling() {
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void SetStopHooks(StopHookFn onStop, StopHookFn onContinue) {
  stopHook.store(onStop);
  continueHook.store(onContinue);
}

}  // namespace dvx::platform
