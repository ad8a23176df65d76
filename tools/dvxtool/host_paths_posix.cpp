#include "tools/dvxtool/host_paths.h"

namespace dvx::tool {

char SourceListSeparator() {
  return ':';
}
bool DriveLettersAreHostPaths() {
  return false;
}

}  // namespace dvx::tool
