// Keyboard input on top of the BIOS keyboard service. An extended key is
// character 0 followed by its scan code.
#pragma once

#include <cstdint>
#include <string_view>

namespace dvx {

char ReadKey();
void FlushKeyboard();
char WaitForKey();
bool AskYesNo();
char AskLetter(std::string_view letters, std::string_view scanCodes);
bool EscapePressed(uint8_t key);
bool EscapeSeen();
uint8_t LastScanCode();

// Tests: EscapeSeen false and LastScanCode 0 again.
void ResetKeyboardForTests();

}  // namespace dvx
