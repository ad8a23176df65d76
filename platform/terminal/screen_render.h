// The pure renderer: cells to the bytes a terminal or a text file gets.
// Writes only into the buffer it is given.
#pragma once

#include <cstddef>

#include "platform/terminal/video.h"

namespace dvx::platform {

// The escape sequences that turn the terminal showing `shown` into `next`
// with the cursor as given; `full` redraws every cell. Returns the length
// written into out (capacity at least kRenderCapacity).
// Only the rows firstRow .. firstRow + rowCount - 1 are drawn, at the top
// of the terminal: a terminal shorter than the screen shows a part of it.
constexpr size_t kRenderCapacity = 65536;
size_t RenderScreen(const Cell* shown, const Cell* next, const CursorState& cursor, bool mono,
                    bool full, char* out, int firstRow = 0, int rowCount = kScreenRows);
// The first row of the part of the screen a terminal of `viewRows` rows
// shows: the part shown so far (from `currentTop`) as long as it holds the
// cursor's row and the rows boxTop .. boxBottom of a box that has just come
// up (boxTop < 0: none), else moved as little as it takes, the cursor first.
int ViewTopFor(int currentTop, int viewRows, int cursorRow, int boxTop, int boxBottom);
// The final screen as plain text: rows trimmed of trailing blanks, trailing
// empty rows left out, each row ended by a line feed.
size_t ScreenText(const Cell* cells, char* out, size_t capacity);
// The length of a screen row without its trailing blanks (NUL and 255 count
// as blanks).
size_t TrimmedRowLength(const Cell* row);

}  // namespace dvx::platform
