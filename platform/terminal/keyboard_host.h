// What the host keyboard files (keyboard_posix.cpp, keyboard_win32.cpp)
// share with keyboard.cpp, which holds the rest of the BIOS keyboard.
#pragma once

#include <cstdint>

#include "platform/terminal/keyboard.h"

namespace dvx::platform {

// Keys come from `source` from now on (InitHostKeyboard's choice).
void UseHostKeySource(KeySource* source);

// A byte of a piped standard input as a key: a line feed is Enter, a NUL
// byte Ctrl-@ (an extended key), any other byte its own character.
KeyEvent PipedByteKey(uint8_t byte);

}  // namespace dvx::platform
