#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "platform/process/stop_signals.h"

namespace dvx::platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t gStopSignal = 0;
std::atomic<StopCleanupFn> gCleanup{nullptr};
static_assert(std::atomic<StopCleanupFn>::is_always_lock_free, "the handler reads the cleanup");

void NoteStopSignal(int signal) {
  if (gStopSignal == 0) gStopSignal = signal;
}

// The signal is held back while the handler runs, so the one raised again
// here is delivered, with its default action, once the handler returns.
void CleanUpAndEnd(int signal) {
  if (StopCleanupFn cleanup = gCleanup.load()) cleanup();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool Ignored(int signal) {
  struct sigaction old {};
  return ::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Installs `handler` for every stop signal not ignored, each one holding
// back all three while it runs.
void Install(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) ::sigaddset(&action.sa_mask, signal);
  action.sa_flags = flags;
  for (int signal : kStopSignals) {
    if (!Ignored(signal)) ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void CatchStopSignals() {
  Install(NoteStopSignal, SA_RESTART);  // reads and writes finish; the program polls
}

int StopSignal() {
  return gStopSignal;
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  static char name[24];
  std::snprintf(name, sizeof name, "signal %d", signal);
  return name;
}

void EndOnStopSignals(StopCleanupFn cleanup) {
  gCleanup.store(cleanup);
  Install(CleanUpAndEnd, 0);
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t hold;
  sigset_t old;
  ::sigemptyset(&hold);
  for (int signal : kStopSignals) ::sigaddset(&hold, signal);
  ::sigprocmask(SIG_BLOCK, &hold, &old);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (::sigismember(&old, kStopSignals[i]) == 0) released_ |= 1u << i;
  }
}

StopSignalsHeld::~StopSignalsHeld() {
  sigset_t release;
  ::sigemptyset(&release);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if ((released_ & (1u << i)) != 0) ::sigaddset(&release, kStopSignals[i]);
  }
  ::sigprocmask(SIG_UNBLOCK, &release, nullptr);
}

}  // namespace dvx::platform
