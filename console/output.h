// The palette (logical colours to display colours, colour or monochrome) and
// the two line-output operations everything prints through.
#pragma once

#include <cstdint>
#include <string_view>

namespace dvx {

// The logical colours the program writes in.
constexpr uint8_t kValueColour = 14;      // yellow: the running text, values, progress
constexpr uint8_t kLabelColour = 15;      // white: labels, titles, names
constexpr uint8_t kClosingColour = 7;     // grey: the closing line
constexpr uint8_t kBackgroundColour = 0;  // black

void InitPalette();
uint8_t Palette(uint8_t logicalColour);
bool MonoDisplay();

// Text at a column of a row of the current window, in logical colours, then
// newlines line breaks. The colours stay in force for later output.
void WriteAt(uint16_t column, uint16_t row, uint8_t foreground, uint8_t background,
             std::string_view text, uint8_t newlines);
// Text at the cursor in the window's current colours, then newlines line breaks.
void WriteText(std::string_view text, uint16_t newlines);

}  // namespace dvx
