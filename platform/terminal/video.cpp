#include "platform/terminal/video.h"

#include <cstring>

#include "platform/terminal/screen_observer.h"

namespace dvx::platform {
namespace {
struct VideoState {
  Cell Cells[kScreenCells] = {};
  CursorState Cursor;
  uint8_t VideoMode = 3;
  TeletypeHookFn TeletypeHook = nullptr;
};
VideoState state;

void ScrollUp() {
  std::memmove(&state.Cells[0], &state.Cells[kScreenColumns],
               sizeof(Cell) * kScreenColumns * (kScreenRows - 1));
  for (int c = 0; c < kScreenColumns; ++c)
    state.Cells[(kScreenRows - 1) * kScreenColumns + c] = Cell{};
}

void LineFeed() {
  if (state.Cursor.row == kScreenRows - 1) {
    ScrollUp();
  } else {
    ++state.Cursor.row;
  }
}
}  // namespace

Cell* VideoCells() {
  return state.Cells;
}
uint8_t VideoMode() {
  return state.VideoMode;
}
void SetVideoMode(uint8_t mode) {
  state.VideoMode = mode;
}
CursorState& HardwareCursor() {
  return state.Cursor;
}
void SetTeletypeHook(TeletypeHookFn fn) {
  state.TeletypeHook = fn;
}

void BiosTeletype(std::string_view text) {
  if (state.TeletypeHook != nullptr) {
    state.TeletypeHook(text);
    return;
  }
  for (char raw : text) {
    auto ch = static_cast<uint8_t>(raw);
    if (ch == '\r') {
      state.Cursor.column = 0;
    } else if (ch == '\n') {
      LineFeed();
    } else {
      VideoCell(state.Cursor.column, state.Cursor.row).ch = ch;
      if (++state.Cursor.column == kScreenColumns) {
        state.Cursor.column = 0;
        LineFeed();
      }
    }
  }
  ScreenEvents().CellsChanged();
}

void ResetVideoForTests() {
  state = {};
}

}  // namespace dvx::platform
