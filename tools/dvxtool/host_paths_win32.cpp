#include "tools/dvxtool/host_paths.h"

namespace dvx::tool {

// ':' belongs to drive letters here; lists are joined as PATH joins them.
char SourceListSeparator() {
  return ';';
}
bool DriveLettersAreHostPaths() {
  return true;
}

}  // namespace dvx::tool
