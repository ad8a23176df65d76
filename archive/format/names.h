// The names of an enum class's values, from a table in the order of the
// values: one lookup for every such table of the format library.
#pragma once

#include <array>
#include <cstddef>

namespace dvx {

// names[value], or `outside` for a value past the table (a value cast from
// a number, never one of the enum's own).
template <typename Enum, size_t N>
constexpr const char* NameIn(const std::array<const char*, N>& names, Enum value,
                             const char* outside = "unknown") {
  const auto index = static_cast<size_t>(value);
  return index < N ? names[index] : outside;
}

}  // namespace dvx
