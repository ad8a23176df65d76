// Framed pop-up dialogs centred across the screen. Each closes its window
// before it returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/window.h"

namespace dvx {

constexpr uint16_t kCentred = 82;  // "R": the only placement the system uses
constexpr uint8_t kWaitAnyKey = 1;
constexpr uint8_t kWaitYesNo = 2;

WindowHandle OpenMessageWindow(uint16_t placement, uint16_t row, uint16_t extraRows,
                               std::string_view text);
void WriteCentredLine(WindowHandle window, uint16_t row, uint8_t foreground, uint8_t background,
                      std::string_view text);
// Returns the key typed (any-key mode, Escape 27) or "Y"/"N" (yes/no mode).
char PromptBox(uint16_t placement, uint16_t row, std::string_view message, std::string_view prompt,
               uint8_t waitMode, bool promptAsTitle);
bool ConfirmBox(std::string_view question);
char CriticalErrorPrompt(std::string_view text);  // "A" or "R"

}  // namespace dvx
