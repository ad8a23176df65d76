// Built where dvxtool has no FUSE library to serve a mount with.
#include "tools/dvxtool/mount_fuse.h"

namespace dvx::tool {

namespace {
constexpr char kNotHere[] = "mounting is not available in this build of dvxtool (no FUSE)";
}

bool ServeMount(MountTree&, const std::string&, bool, std::string& error) {
  error = kNotHere;
  return false;
}

bool Unmount(const std::string&, std::string& error) {
  error = kNotHere;
  return false;
}

}  // namespace dvx::tool
