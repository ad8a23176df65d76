// Code page 437 characters as the Unicode characters a terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dvx::platform {

// The UTF-8 form of a code page 437 character (1 to 3 bytes). NUL is a blank.
std::string_view Cp437ToUtf8(uint8_t ch);
// Writes the UTF-8 form to out (room for 3 bytes) and returns its length.
// Safe to call from a signal handler.
size_t AppendUtf8(uint8_t ch, char* out);

}  // namespace dvx::platform
