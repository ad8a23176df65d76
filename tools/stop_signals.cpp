/*
 * Turns SIGINT, SIGTERM and SIGHUP into a recorded request to stop: the handler only stores the
 * signal number, and the program polls StopSignal to learn it.
 */
#include "tools/stop_signals.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace dvx {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) {
  // Only the first signal is kept, so a second one does not replace the reason the run stopped.
  if (gStopSignal == 0) gStopSignal = signal;
}

}  // namespace

void CatchStopSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes finish; the pack loop polls
    ::sigaction(signal, &action, nullptr);
  }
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
  // The text lives in a static buffer and is overwritten by the next call with a number that has
  // no name.
  static char name[24];
  std::snprintf(name, sizeof name, "signal %d", signal);
  return name;
}

}  // namespace dvx
