// The free-space check before the first file is written.
#pragma once

namespace dvx {

// Compares TotalBytes with the destination's free space; asks when short.
void CheckFreeSpace();

}  // namespace dvx
