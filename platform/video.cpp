#include "platform/video.h"

#include <cstring>

#include "platform/screen_output.h"

namespace dvx::platform {
namespace {
Cell cells[kScreenCells];
CursorState cursor;
uint8_t videoMode = 3;
TeletypeHookFn teletypeHook = nullptr;

void ScrollUp() {
  std::memmove(&cells[0], &cells[kScreenColumns],
               sizeof(Cell) * kScreenColumns * (kScreenRows - 1));
  for (int c = 0; c < kScreenColumns; ++c) cells[(kScreenRows - 1) * kScreenColumns + c] = Cell{};
}

void LineFeed() {
  if (cursor.row == kScreenRows - 1) {
    ScrollUp();
  } else {
    ++cursor.row;
  }
}
}  // namespace

Cell* VideoCells() {
  return cells;
}
uint8_t VideoMode() {
  return videoMode;
}
void SetVideoMode(uint8_t mode) {
  videoMode = mode;
}
CursorState& HardwareCursor() {
  return cursor;
}
void SetTeletypeHook(TeletypeHookFn fn) {
  teletypeHook = fn;
}

void BiosTeletype(std::string_view text) {
  if (teletypeHook != nullptr) {
    teletypeHook(text);
    return;
  }
  for (char raw : text) {
    auto ch = static_cast<uint8_t>(raw);
    if (ch == '\r') {
      cursor.column = 0;
    } else if (ch == '\n') {
      LineFeed();
    } else {
      VideoCell(cursor.column, cursor.row).ch = ch;
      if (++cursor.column == kScreenColumns) {
        cursor.column = 0;
        LineFeed();
      }
    }
  }
  ScreenChanged();
}

void ResetVideoForTests() {
  for (Cell& c : cells) c = Cell{};
  cursor = CursorState{};
  videoMode = 3;
  teletypeHook = nullptr;
}

}  // namespace dvx::platform
