// The destination directory: chosen, normalised, tested, created on request.
#pragma once

#include <string_view>

namespace dvx {

// Sets DestDir; may end the run (declined creation, failed creation). Ends by
// taking the free space of the destination drive into DestSpace.
void PrepareDestination();

// TRUE when the directory is there. A drive's root is tested with the marker
// file "\exists.yes", which is opened or created and left in place.
bool DirectoryExists(std::string_view path);

}  // namespace dvx
