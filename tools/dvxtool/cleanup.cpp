#include "tools/dvxtool/cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace dvx::tool {
namespace {

// Written only with the signals blocked, read only by the handler.
int pendingDir = AT_FDCWD;
char pendingName[PATH_MAX] = {};
volatile sig_atomic_t pending = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  if (pending != 0) ::unlinkat(pendingDir, pendingName, 0);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Runs `change` with the cleanup signals held back, so the handler never
// sees a name half copied.
template <typename F>
void Guarded(F change) {
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  change();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

void SetPendingFile(int dirFd, const std::string& name) {
  Guarded([&] {
    pendingDir = dirFd;
    size_t n = std::min(name.size(), sizeof pendingName - 1);
    std::memcpy(pendingName, name.data(), n);
    pendingName[n] = '\0';
    pending = name.size() < sizeof pendingName ? 1 : 0;
  });
}

void ClearPendingFile() {
  Guarded([] { pending = 0; });
}

}  // namespace dvx::tool
