#include "tools/dvxtool/cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/process/stop_signals.h"

namespace dvx::tool {
namespace {

// Written only with the stop signals held back, read only by the handler.
int pendingDir = AT_FDCWD;
char pendingName[PATH_MAX] = {};
volatile std::sig_atomic_t pending = 0;

void RemovePendingFile() {
  if (pending != 0) ::unlinkat(pendingDir, pendingName, 0);
}

}  // namespace

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::EndOnStopSignals(RemovePendingFile);
}

void SetPendingFile(int dirFd, const std::string& name) {
  platform::StopSignalsHeld held;
  pendingDir = dirFd;
  size_t n = std::min(name.size(), sizeof pendingName - 1);
  std::memcpy(pendingName, name.data(), n);
  pendingName[n] = '\0';
  pending = name.size() < sizeof pendingName ? 1 : 0;
}

void ClearPendingFile() {
  platform::StopSignalsHeld held;
  pending = 0;
}

}  // namespace dvx::tool
