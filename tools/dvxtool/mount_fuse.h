// The host's side of dvxtool mount: the tree served as a read-only folder
// (FUSE on Linux; where the host has none, both calls say so and fail).
#pragma once

#include <string>

#include "tools/dvxtool/mount_files.h"

namespace dvx::tool {

// Mounts `tree` read-only on `mountPoint` and serves it until it is
// unmounted or the process is told to end (SIGTERM, SIGINT, SIGHUP). Unless
// `foreground`, the process goes to the background once the mount is ready:
// the caller's process returns then, with 0. Returns false with a message
// when the mount cannot be made.
bool ServeMount(MountTree& tree, const std::string& mountPoint, bool foreground,
                std::string& error);

// Ends the mount on `mountPoint`. False with a message when it cannot.
bool Unmount(const std::string& mountPoint, std::string& error);

}  // namespace dvx::tool
