// The stop requests of dvxpack and dvxtool on Windows: the console's control
// events, named as the signals they stand for (Ctrl-C SIGINT, Ctrl-Break
// SIGBREAK, a closed console, log-off or shutdown SIGTERM). The handler runs
// on a thread of its own; "held back" means it waits there until the program
// lets it through.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/process/stop_signals.h"

namespace dvx::platform {
namespace {

std::atomic<int> gStopSignal{0};
std::atomic<StopCleanupFn> gCleanup{nullptr};
std::atomic<bool> gEndOnStop{false};
std::atomic<int> gHeld{0};

// What a process ended by Ctrl-C returns on Windows.
constexpr UINT kControlCExit = 0xC000013A;

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:
      return SIGTERM;
  }
}

BOOL WINAPI OnControl(DWORD event) {
  int signal = SignalOf(event);
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);
  if (!gEndOnStop.load()) return TRUE;  // noted; the program polls
  while (gHeld.load() > 0) Sleep(1);
  if (StopCleanupFn cleanup = gCleanup.load()) cleanup();
  TerminateProcess(GetCurrentProcess(), kControlCExit);
  return TRUE;
}

void Install() {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace

void CatchStopSignals() {
  Install();
}

int StopSignal() {
  return gStopSignal.load();
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGBREAK:
      return "SIGBREAK";
  }
  static char name[24];
  std::snprintf(name, sizeof name, "signal %d", signal);
  return name;
}

void EndOnStopSignals(StopCleanupFn cleanup) {
  gCleanup.store(cleanup);
  gEndOnStop.store(true);
  Install();
}

StopSignalsHeld::StopSignalsHeld() {
  gHeld.fetch_add(1);
  released_ = 1;
}

StopSignalsHeld::~StopSignalsHeld() {
  if (released_ != 0) gHeld.fetch_sub(1);
}

}  // namespace dvx::platform
