// Start-up of the console: the host screen (terminal or transcript) with its
// restore at process end, the screen window, the palette and the keyboard.
#pragma once

namespace dvx {

// main() calls this first, before anything is printed.
void InitConsole();

}  // namespace dvx
