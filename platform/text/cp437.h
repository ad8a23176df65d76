// Code page 437 characters as the Unicode characters a terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvx::platform {

// The UTF-8 form of a code page 437 character (1 to 3 bytes). NUL is a blank.
std::string_view Cp437ToUtf8(uint8_t ch);
// A name or text in code page 437 as UTF-8: bytes below 128 as they are,
// the others as their Unicode characters.
std::string Cp437TextToUtf8(std::string_view text);

// Writes the UTF-8 form to out (room for 3 bytes) and returns its length.
// Safe to call from a signal handler.
size_t AppendUtf8(uint8_t ch, char* out);

// The Unicode character of a code page 437 character (all lie in the basic
// plane); NUL is a blank. Safe to call from a signal handler.
char16_t Cp437ToUnicode(uint8_t ch);
// The code page 437 character showing a Unicode character, -1 when none
// does. NUL stays NUL; a blank is 20h (not NUL or FFh).
int Cp437FromUnicode(char32_t unicode);

// Names between code page 437 and UTF-16 (the Windows host's own form):
// each character to its Unicode form, and back; false when a character has
// no code page 437 form (or is NUL).
std::u16string Cp437ToUtf16(std::string_view text);
bool Utf16ToCp437(std::u16string_view text, std::string& out);

}  // namespace dvx::platform
