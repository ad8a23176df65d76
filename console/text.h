// Texts are code page 437 bytes with fixed capacities: a copy or join is cut
// at the capacity, and a character array ends at its first NUL or its capacity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"

namespace dvx {

constexpr size_t kPathCapacity = 64;     // SourceDir, DestDir, VolumeBase (65 bytes with the NUL)
constexpr size_t kMessageCapacity = 80;  // full paths and messages

// The text of a character array: up to its first NUL or its capacity.
inline std::string_view ArrayText(const char* array, size_t capacity) {
  size_t n = 0;
  while (n < capacity && array[n] != '\0') ++n;
  return std::string_view(array, n);
}

// The text up to its first NUL.
inline std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Cut a text at a capacity.
inline std::string Cut(std::string_view text, size_t capacity) {
  return std::string(text.substr(0, capacity));
}

// Join two texts and cut the result at the capacity.
inline std::string Join(std::string_view a, std::string_view b,
                        size_t capacity = kMessageCapacity) {
  std::string s(a.substr(0, capacity));
  s.append(b.substr(0, capacity - s.size()));
  return s;
}

using platform::UpperAscii;

}  // namespace dvx
