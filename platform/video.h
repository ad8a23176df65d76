// The 80 x 25 text screen as the BIOS keeps it: cells of a code page 437
// character and an attribute (background in the high four bits, foreground in
// the low four), a hardware cursor and a video mode. The window layer writes
// the cells; the host side shows them on a terminal or as a plain transcript.
#pragma once

#include <cstdint>
#include <string_view>

namespace dvx::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

// The cells, row-major, 0-based.
Cell* VideoCells();
inline Cell& VideoCell(int column, int row) { return VideoCells()[row * kScreenColumns + column]; }

// The current BIOS video mode (3 colour text, 7 monochrome).
uint8_t VideoMode();

// The hardware cursor, 0-based; hidden cursors keep their position.
struct CursorState {
  int column = 0;
  int row = 0;
  bool visible = true;
};
CursorState& HardwareCursor();

// BIOS teletype output: writes at the hardware cursor, moves it, handles
// carriage return and line feed, scrolls the whole screen at the bottom.
// Makes no DOS request (used for "Dos Re-entered").
void BiosTeletype(std::string_view text);

}  // namespace dvx::platform
