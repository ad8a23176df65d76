#include "platform/video.h"

#include <cstring>

namespace dvx::platform {
namespace {
Cell cells[kScreenRows * kScreenColumns];
CursorState cursor;

void ScrollUp() {
  std::memmove(&cells[0], &cells[kScreenColumns],
               sizeof(Cell) * kScreenColumns * (kScreenRows - 1));
  for (int c = 0; c < kScreenColumns; ++c) cells[(kScreenRows - 1) * kScreenColumns + c] = Cell{};
}
}  // namespace

Cell* VideoCells() { return cells; }
uint8_t VideoMode() { return 3; }
CursorState& HardwareCursor() { return cursor; }

void BiosTeletype(std::string_view text) {
  for (char raw : text) {
    auto ch = static_cast<uint8_t>(raw);
    if (ch == '\r') {
      cursor.column = 0;
    } else if (ch == '\n') {
      if (cursor.row == kScreenRows - 1) ScrollUp(); else ++cursor.row;
    } else {
      VideoCell(cursor.column, cursor.row).ch = ch;
      if (++cursor.column == kScreenColumns) {
        cursor.column = 0;
        if (cursor.row == kScreenRows - 1) ScrollUp(); else ++cursor.row;
      }
    }
  }
}

}  // namespace dvx::platform
