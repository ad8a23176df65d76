// The one file dvxtool has half written: removed when SIGINT, SIGTERM or
// SIGHUP ends the process, so that no short file is ever left behind. A stop
// signal ignored when dvxtool started stays ignored (see stop_signals.h).
#pragma once

#include <string>

namespace dvx::tool {

// Installs the handlers (once). They remove the pending file, then end the
// process by the same signal.
void InstallCleanup();
// `name` relative to the directory `dirFd` (AT_FDCWD for a path).
void SetPendingFile(int dirFd, const std::string& name);
void ClearPendingFile();

}  // namespace dvx::tool
