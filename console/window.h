// The text-window layer on the 80 x 25 screen: the full-screen ScreenWindow,
// framed pop-up windows that give back the cells they covered when they
// close, one current output window with its own cursor and colours, and text
// output with wrap and scrolling. Rectangles are absolute and 0-based;
// positions inside a window are 1-based. Colours here are display colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace dvx {

using WindowHandle = int;
constexpr WindowHandle kNoWindow = 0;

struct WindowDef {
  uint8_t openingStyle = 0;
  uint16_t x1 = 0;
  uint16_t y1 = 0;
  uint16_t x2 = 79;
  uint16_t y2 = 24;
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool cursorOn = false;
  bool wrapOn = false;
  bool hidden = false;
  bool frameOn = false;
  char frame[9] =
      {};  // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right, NUL
  uint8_t frameForeground = 7;
  uint8_t frameBackground = 0;
};

enum class TitlePlacement : uint8_t {
  None = 0,
  TopLeft = 1,
  TopCentre = 2,
  TopRight = 3,
  BottomLeft = 4,
  BottomCentre = 5,
  BottomRight = 6,
};

// Sets up the ScreenWindow over the start-up screen (top and current).
void InitScreenWindow();
WindowHandle ScreenWindow();

WindowHandle OpenWindow(const WindowDef& def);
void SetWindowTitle(WindowHandle window, std::string_view title, TitlePlacement placement);
void CloseWindow(WindowHandle& window);
void UseWindow(WindowHandle window);
WindowHandle CurrentWindow();
WindowHandle TopWindow();
void PutOnTop(WindowHandle window);

void MoveCursor(uint16_t column, uint16_t row);
uint16_t CurrentRow();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
void WriteString(std::string_view text);  // up to its first NUL
void NewLine();
void WriteInPlace(uint16_t column, uint16_t row, std::string_view text, uint16_t count);

// Additions of this program's own.
uint16_t CurrentColumn();
struct WindowRect {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
WindowRect WindowOuter(WindowHandle window);  // outer rectangle after the limits
// Opens a window in the slot set aside at start-up for the critical-error
// dialog, so that dialog never needs memory while a DOS request is failing.
WindowHandle OpenReservedWindow(const WindowDef& def);
// Before the program waits for a key: the lines of a dialog on screen go to
// the transcript (once per dialog) and the terminal is brought up to date.
void PrepareForKeyWait();
// Tests: the layer as at process start (no windows, nothing reserved).
void ResetWindowsForTests();

}  // namespace dvx
