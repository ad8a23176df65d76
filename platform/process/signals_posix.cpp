#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/process/process.h"
#include "platform/process/signals.h"

namespace dvx::platform {
namespace {

std::atomic<StopHookFn> stopHook{nullptr};
std::atomic<StopHookFn> continueHook{nullptr};
static_assert(std::atomic<StopHookFn>::is_always_lock_free, "the signal handler reads the hooks");

// Runs in the signal handler: only async-signal-safe work. Outside a request
// the process ends here, which also ends a keyboard wait blocked in read().
// Inside one, a break typed at the keyboard waits for the request's end (at
// the critical-error dialog it is a key typed at the wrong time), but a
// signal sent from outside (SIGTERM, SIGHUP: the terminal is gone) must not
// wait for a human to answer the dialog. The exit path writes the restored
// bytes that were waiting for a write first.
void OnBreak(int sig) {
  bool typed = sig == SIGINT || sig == SIGQUIT;
  if (typed && DeferBreak()) return;
  ExitProcessFromSignal(kExitBreak);
}

void InstallStopHandler();

// SIGTSTP: the terminal is put back as at the end of the run, then the
// process stops for real (the default action, raised again). When it
// continues it is back here and takes the terminal over again. Nothing else
// is blocked meanwhile: a process continued in the background stops again
// (SIGTTOU) when it touches the terminal, until it is brought to the
// foreground, and a kill sent to it stopped ends it when it continues.
void OnStop(int) {
  int savedErrno = errno;
  if (StopHookFn fn = stopHook.load()) fn();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTSTP, &byDefault, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  InstallStopHandler();
  if (StopHookFn fn = continueHook.load()) fn();
  errno = savedErrno;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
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
  // A reader that went away (dvx ... | head) takes the screen with it, not
  // the restore: writes to it fail with EPIPE and are dropped.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  InstallStopHandler();
}

void SetStopHooks(StopHookFn onStop, StopHookFn onContinue) {
  stopHook.store(onStop);
  continueHook.store(onContinue);
}

}  // namespace dvx::platform
