// Contents for test files, the same for the same seed: text that packs well
// and bytes that do not pack at all.
#pragma once

#include <cstddef>
#include <string>

namespace dvx::testing {

// Words and DOS line ends.
std::string Text(size_t n, unsigned seed = 1);
// Noise: no block of it packs shorter, so every block is stored raw.
std::string Binary(size_t n, unsigned seed = 7);

}  // namespace dvx::testing
