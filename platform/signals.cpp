#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

#include "platform/process.h"

namespace dvx::platform {
namespace {

std::atomic<bool> gateBusy{false};
std::atomic<bool> breakPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free flags");

// Runs in the signal handler: only async-signal-safe work. Outside a request
// the process ends here, which also ends a keyboard wait blocked in read().
void OnBreak(int) {
  if (gateBusy.load()) {
    breakPending.store(true);
    return;
  }
  ExitProcessFromSignal(kExitBreak);
}

// A crash must not leave the terminal in raw mode on the alternate screen:
// put it back, then let the signal do what it would have done.
void OnCrash(int sig) {
  RunExitCleanup();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallCrashCleanup() {
  struct sigaction action {};
  action.sa_handler = OnCrash;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
}

void InstallBreakHandling() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  action.sa_flags = SA_RESTART;  // host file calls inside a request carry on
  sigfillset(&action.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool EnterDosGate() {
  bool expected = false;
  return gateBusy.compare_exchange_strong(expected, true);
}

void LeaveDosGate() {
  gateBusy.store(false);
  if (breakPending.load()) {
    // Not in the handler here, so what the screen has written can be flushed.
    std::fflush(stdout);
    ExitProcessFromSignal(kExitBreak);
  }
}

bool DosGateBusy() {
  return gateBusy.load();
}

void ResetDosGateForTests() {
  gateBusy.store(false);
  breakPending.store(false);
}

}  // namespace dvx::platform
