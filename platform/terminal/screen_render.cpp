#include "platform/terminal/screen_render.h"

#include <algorithm>
#include <cstring>

#include "platform/text/cp437.h"

namespace dvx::platform {
namespace {

struct Out {
  char* data;
  size_t used = 0;
  void Put(char c) { data[used++] = c; }
  void Put(const char* s) {
    while (*s != '\0') data[used++] = *s++;
  }
  void Number(int value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (n > 0) data[used++] = digits[--n];
  }
};

// PC colour order (blue is 1, red 4) to the ANSI order (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void PutAttribute(Out& out, uint8_t attr, bool mono) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x0F;
  out.Put("\x1b[0");
  if (mono) {
    // A monochrome display knows normal, bright and reverse video only.
    if ((fg & 8) != 0) out.Put(";1");
    if (bg != 0) out.Put(";7");
  } else {
    out.Put(';');
    out.Number(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
    out.Put(';');
    out.Number(bg < 8 ? 40 + kAnsiColour[bg] : 100 + kAnsiColour[bg - 8]);
  }
  out.Put('m');
}

void PutMove(Out& out, int column, int row) {
  out.Put("\x1b[");
  out.Number(row + 1);
  out.Put(';');
  out.Number(column + 1);
  out.Put('H');
}

}  // namespace

size_t TrimmedRowLength(const Cell* row) {
  size_t n = kScreenColumns;
  while (n > 0 && (row[n - 1].ch == ' ' || row[n - 1].ch == 0 || row[n - 1].ch == 0xFF)) --n;
  return n;
}

size_t RenderScreen(const Cell* shown, const Cell* next, const CursorState& cursor, bool mono,
                    bool full, char* buffer, int firstRow, int rowCount) {
  Out out{buffer};
  out.Put("\x1b[?25l");
  int lastAttr = -1;
  int atColumn = -1;
  int atRow = -1;
  firstRow = std::clamp(firstRow, 0, kScreenRows - 1);
  const int endRow = std::min(kScreenRows, firstRow + std::max(rowCount, 1));
  for (int row = firstRow; row < endRow; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = next[row * kScreenColumns + column];
      if (!full && cell == shown[row * kScreenColumns + column]) continue;
      if (row != atRow || column != atColumn) PutMove(out, column, row - firstRow);
      if (cell.attr != lastAttr) {
        PutAttribute(out, cell.attr, mono);
        lastAttr = cell.attr;
      }
      out.used += AppendUtf8(cell.ch, out.data + out.used);
      atRow = row;
      atColumn = column + 1;
    }
  }
  const bool cursorInView = cursor.row >= firstRow && cursor.row < endRow;
  PutMove(out, cursor.column, cursorInView ? cursor.row - firstRow : endRow - firstRow - 1);
  if (cursor.visible && cursorInView) out.Put("\x1b[?25h");
  return out.used;
}

int ViewTopFor(int currentTop, int viewRows, int cursorRow, int boxTop, int boxBottom) {
  const int lastTop = std::max(0, kScreenRows - viewRows);
  int top = std::clamp(currentTop, 0, lastTop);
  auto bringIn = [&](int first, int last) {
    if (last >= top + viewRows) top = last - viewRows + 1;
    if (first < top) top = first;
  };
  if (boxTop >= 0 && boxBottom >= boxTop) bringIn(boxTop, boxBottom);
  bringIn(cursorRow, cursorRow);
  return std::clamp(top, 0, lastTop);
}

size_t ScreenText(const Cell* cells, char* out, size_t capacity) {
  int lastRow = kScreenRows - 1;
  while (lastRow >= 0 && TrimmedRowLength(cells + lastRow * kScreenColumns) == 0) --lastRow;
  size_t used = 0;
  char utf8[4];
  for (int row = 0; row <= lastRow; ++row) {
    const Cell* line = cells + row * kScreenColumns;
    size_t length = TrimmedRowLength(line);
    for (size_t i = 0; i < length; ++i) {
      size_t n = AppendUtf8(line[i].ch, utf8);
      if (used + n + 1 > capacity) return used;
      std::memcpy(out + used, utf8, n);
      used += n;
    }
    if (used + 1 > capacity) return used;
    out[used++] = '\n';
  }
  return used;
}

}  // namespace dvx::platform
