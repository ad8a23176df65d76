#include "console/output.h"

#include "console/window.h"
#include "platform/terminal/video.h"

namespace dvx {
namespace {
constexpr uint8_t kColourRow[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// White is normal intensity on a monochrome display; the highlights are bright.
constexpr uint8_t kMonoRow[16] = {0, 0, 0, 3, 3, 3, 0, 7, 0, 0, 0, 15, 15, 15, 15, 3};

bool monoDisplay = false;
uint8_t palette[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
}  // namespace

void InitPalette() {
  uint8_t mode = platform::VideoMode();
  monoDisplay = mode == 0 || mode == 2 || mode == 5 || mode == 6 || mode == 7;
  const uint8_t* row = monoDisplay ? kMonoRow : kColourRow;
  for (int i = 0; i < 16; ++i) palette[i] = row[i];
}

uint8_t Palette(uint8_t logicalColour) {
  return palette[logicalColour & 0x0F];
}
bool MonoDisplay() {
  return monoDisplay;
}

void WriteAt(uint16_t column, uint16_t row, uint8_t foreground, uint8_t background,
             std::string_view text, uint8_t newlines) {
  MoveCursor(column, row);
  SetForeground(Palette(foreground));
  SetBackground(Palette(background));
  WriteString(text);
  for (uint8_t i = 0; i < newlines; ++i) NewLine();
}

void WriteText(std::string_view text, uint16_t newlines) {
  WriteString(text);
  for (uint16_t i = 0; i < newlines; ++i) NewLine();
}

}  // namespace dvx
