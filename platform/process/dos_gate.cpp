// The DOS request gate and the break that waits for it, the same on every
// host; the host's break handler (signals_posix.cpp, signals_win32.cpp) asks
// DeferBreak.
#include <atomic>
#include <cstdio>

#include "platform/process/process.h"
#include "platform/process/signals.h"

namespace dvx::platform {
namespace {
std::atomic<bool> gateBusy{false};
std::atomic<bool> breakPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free flags");
}  // namespace

bool DeferBreak() {
  if (!gateBusy.load()) return false;
  breakPending.store(true);
  return true;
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
