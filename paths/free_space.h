// The free-space check before the first file is written.
#pragma once

#include <cstdint>

namespace dvx {

// Compares the bytes the set needs (its TotalBytes) with the destination's free space; asks when
// short.
void CheckFreeSpace(uint32_t totalBytes);

}  // namespace dvx
