#include "platform/process.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace dvx::platform {
namespace {
std::atomic<CleanupFn> cleanup{nullptr};
ExitInterceptFn intercept = nullptr;
}  // namespace

void SetExitCleanup(CleanupFn fn) {
  cleanup.store(fn);
}

void RunExitCleanup() {
  CleanupFn fn = cleanup.load();
  if (fn != nullptr) fn();
}

void SetExitInterceptForTests(ExitInterceptFn fn) {
  intercept = fn;
}

void ExitProcessFromSignal(int code) {
  RunExitCleanup();
  _exit(code);
}

void ExitProcess(int code) {
  if (intercept != nullptr) {
    intercept(code);
  }
  std::fflush(stdout);
  RunExitCleanup();
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace dvx::platform
