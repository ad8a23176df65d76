// The pure renderer: cells to the bytes a terminal or a text file gets.
// Writes only into the buffer it is given.
#pragma once

#include <cstddef>

#include "platform/terminal/video.h"

namespace dvx::platform {

// The escape sequences that turn the terminal showing `shown` into `next`
// with the cursor as given; `full` redraws every cell. Returns the length
// written into out (capacity at least kRenderCapacity).
constexpr size_t kRenderCapacity = 65536;
size_t RenderScreen(const Cell* shown, const Cell* next, const CursorState& cursor, bool mono,
                    bool full, char* out);
// The final screen as plain text: rows trimmed of trailing blanks, trailing
// empty rows left out, each row ended by a line feed.
size_t ScreenText(const Cell* cells, char* out, size_t capacity);
// The length of a screen row without its trailing blanks (NUL and 255 count
// as blanks).
size_t TrimmedRowLength(const Cell* row);

}  // namespace dvx::platform
