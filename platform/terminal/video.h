// The 80 x 25 text screen as the BIOS keeps it: cells of a code page 437
// character and an attribute (background in the high four bits, foreground in
// the low four), a hardware cursor and a video mode. The window layer writes
// the cells; the host side (platform/screen_output.h) shows them on a
// terminal or as a plain transcript.
#pragma once

#include <cstdint>
#include <string_view>

namespace dvx::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The cells, row-major, 0-based.
Cell* VideoCells();
inline Cell& VideoCell(int column, int row) {
  return VideoCells()[row * kScreenColumns + column];
}

// The current BIOS video mode (3 colour text, 7 monochrome). The host screen
// sets it once at start-up from what the terminal can show.
uint8_t VideoMode();
void SetVideoMode(uint8_t mode);

// The hardware cursor, 0-based; hidden cursors keep their position.
struct CursorState {
  int column = 0;
  int row = 0;
  bool visible = true;
  bool operator==(const CursorState&) const = default;
};
CursorState& HardwareCursor();

// BIOS teletype output: writes at the hardware cursor, moves it, handles
// carriage return and line feed, scrolls the whole screen at the bottom.
// Makes no DOS request (used for "Dos Re-entered"). Once the window layer is
// up it installs a hook so that the text goes through the screen window and
// reaches the transcript like any other line.
void BiosTeletype(std::string_view text);
using TeletypeHookFn = void (*)(std::string_view text);
void SetTeletypeHook(TeletypeHookFn fn);

// Tests only: a blank screen, cursor at the top left, colour mode, no hook.
void ResetVideoForTests();

}  // namespace dvx::platform
