#include "console/window.h"

#include <algorithm>

#include "console/text.h"
#include "dos/fault.h"
#include "platform/terminal/screen_observer.h"
#include "platform/terminal/video.h"

namespace dvx {
namespace {
using platform::Cell;
using platform::kScreenColumns;
using platform::kScreenRows;

// Every window keeps its own cells (at their absolute screen places), and the
// screen shows for each cell the topmost shown window covering it. Closing a
// window therefore gives back exactly what lay below, whatever was written to
// the windows underneath meanwhile. The slots are static: opening a window
// never allocates, and the last slot is kept for the critical-error dialog.
constexpr int kSlots = 16;
constexpr int kReservedSlot = kSlots - 1;

struct Window {
  bool open = false;
  bool shown = false;
  bool announced = false;  // shown to the screen observer at a wait
  int generation = 0;
  WindowDef def{};
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // outer, absolute, inclusive
  int ix1 = 0, iy1 = 0;                // top left of the inner area
  uint16_t innerWidth = 1, innerHeight = 1;
  uint16_t column = 1, row = 1;
  bool lineFull = false;  // no wrap: the last column was written
  uint8_t foreground = 7, background = 0;
  char title[kScreenColumns] = {};
  uint16_t titleLength = 0;
  TitlePlacement titlePlacement = TitlePlacement::None;
  Cell cells[platform::kScreenCells];
};

struct WindowState {
  Window Slots[kSlots];
  int Stack[kSlots] = {};  // slot numbers, bottom first
  int StackSize = 0;
  int Current = -1;
  int ScreenSlot = -1;
  int NextGeneration = 1;
};
WindowState state;

uint8_t Attr(uint8_t fg, uint8_t bg) {
  return static_cast<uint8_t>(((bg & 0x0F) << 4) | (fg & 0x0F));
}

bool IsScreen(const Window& w) {
  return state.ScreenSlot >= 0 && &w == &state.Slots[state.ScreenSlot];
}

WindowHandle HandleOf(int slot) {
  return (state.Slots[slot].generation << 5) | (slot + 1);
}

int SlotOf(WindowHandle handle) {
  int slot = (handle & 31) - 1;
  if (handle <= 0 || slot < 0 || slot >= kSlots || !state.Slots[slot].open ||
      state.Slots[slot].generation != (handle >> 5)) {
    RunTimeFault(FaultNumber::InvalidWindow, "Invalid Window");
  }
  return slot;
}

bool Covers(const Window& w, int x, int y) {
  return x >= w.x1 && x <= w.x2 && y >= w.y1 && y <= w.y2;
}

int StackIndex(int slot) {
  for (int i = 0; i < state.StackSize; ++i) {
    if (state.Stack[i] == slot) return i;
  }
  return -1;
}

void UpdateHardwareCursor() {
  platform::CursorState& hw = platform::HardwareCursor();
  hw.visible = false;
  for (int i = state.StackSize - 1; i >= 0; --i) {
    const Window& w = state.Slots[state.Stack[i]];
    if (!w.def.cursorOn) continue;
    int x = w.ix1 + w.column - 1;
    int y = w.iy1 + w.row - 1;
    hw.column = x;
    hw.row = y;
    hw.visible = true;
    for (int j = i + 1; j < state.StackSize; ++j) {
      if (Covers(state.Slots[state.Stack[j]], x, y)) hw.visible = false;
    }
    return;
  }
}

// Paints each row of the rectangle from the windows on the stack, bottom
// first, so that the topmost window covering a cell is the one shown there.
// A window that covers the row's whole span hides everything below it, so the
// painting starts with the topmost such window (or a blank row when none does).
void Compose(int x1, int y1, int x2, int y2) {
  Cell* video = platform::VideoCells();
  for (int y = y1; y <= y2; ++y) {
    Cell* row = video + y * kScreenColumns;
    int first = state.StackSize - 1;
    while (first >= 0 && !(Covers(state.Slots[state.Stack[first]], x1, y) &&
                           Covers(state.Slots[state.Stack[first]], x2, y))) {
      --first;
    }
    if (first < 0) {
      std::fill(row + x1, row + x2 + 1, Cell{' ', 0x07});
      first = 0;
    }
    for (int i = first; i < state.StackSize; ++i) {
      const Window& w = state.Slots[state.Stack[i]];
      if (y < w.y1 || y > w.y2) continue;
      const int from = std::max(x1, w.x1);
      const int to = std::min(x2, w.x2);
      if (from > to) continue;
      std::copy(&w.cells[y * kScreenColumns + from], &w.cells[y * kScreenColumns + to + 1],
                row + from);
    }
  }
}

// After text output: Put and Scroll have already updated the shown cells.
void Refresh() {
  UpdateHardwareCursor();
  platform::ScreenEvents().CellsChanged();
}

// After a window was opened, raised or retitled: its whole rectangle anew.
void Changed(const Window& w) {
  if (w.shown) Compose(w.x1, w.y1, w.x2, w.y2);
  Refresh();
}

void Put(Window& w, int column, int row, uint8_t ch, uint8_t attr) {
  int x = w.ix1 + column - 1;
  int y = w.iy1 + row - 1;
  w.cells[y * kScreenColumns + x] = Cell{ch, attr};
  if (w.shown && state.StackSize > 0 && &state.Slots[state.Stack[state.StackSize - 1]] == &w) {
    platform::VideoCell(x, y) = Cell{ch, attr};
  } else if (w.shown) {
    Compose(x, y, x, y);
  }
  if (IsScreen(w)) platform::ScreenEvents().RowTouched(y);
}

void DrawFrame(Window& w) {
  const char* f = w.def.frame;
  uint8_t attr = Attr(w.def.frameForeground, w.def.frameBackground);
  auto at = [&](int x, int y) -> Cell& { return w.cells[y * kScreenColumns + x]; };
  for (int x = w.x1; x <= w.x2; ++x) {
    at(x, w.y1) = Cell{static_cast<uint8_t>(x == w.x1 ? f[0] : x == w.x2 ? f[2] : f[1]), attr};
    at(x, w.y2) = Cell{static_cast<uint8_t>(x == w.x1 ? f[5] : x == w.x2 ? f[7] : f[6]), attr};
  }
  for (int y = w.y1 + 1; y < w.y2; ++y) {
    at(w.x1, y) = Cell{static_cast<uint8_t>(f[3]), attr};
    at(w.x2, y) = Cell{static_cast<uint8_t>(f[4]), attr};
  }
  if (w.titlePlacement == TitlePlacement::None || w.titleLength == 0) return;
  uint16_t length = std::min(w.titleLength, w.innerWidth);
  int start = 1;  // counted from the corner cell
  TitlePlacement place = w.titlePlacement;
  if (place == TitlePlacement::TopCentre || place == TitlePlacement::BottomCentre)
    start = (w.innerWidth - length) / 2 + 1;
  if (place == TitlePlacement::TopRight || place == TitlePlacement::BottomRight)
    start = w.innerWidth - length + 1;
  int y = place <= TitlePlacement::TopRight ? w.y1 : w.y2;
  for (uint16_t i = 0; i < length; ++i) {
    at(w.x1 + start + i, y) = Cell{static_cast<uint8_t>(w.title[i]), attr};
  }
}

void Scroll(Window& w) {
  for (int y = w.iy1; y < w.iy1 + w.innerHeight - 1; ++y) {
    std::copy_n(&w.cells[(y + 1) * kScreenColumns + w.ix1], w.innerWidth,
                &w.cells[y * kScreenColumns + w.ix1]);
  }
  int bottom = w.iy1 + w.innerHeight - 1;
  std::fill_n(&w.cells[bottom * kScreenColumns + w.ix1], w.innerWidth,
              Cell{' ', Attr(w.foreground, w.background)});
  if (IsScreen(w) && w.innerHeight == kScreenRows) platform::ScreenEvents().Scrolled();
  if (w.shown) Compose(w.ix1, w.iy1, w.ix1 + w.innerWidth - 1, bottom);
}

void LineFeed(Window& w) {
  bool screen = IsScreen(w);
  if (screen) platform::ScreenEvents().LineFinished(w.iy1 + w.row - 1);
  if (w.row < w.innerHeight) {
    ++w.row;
    if (screen) platform::ScreenEvents().RowTouched(w.iy1 + w.row - 1);
  } else {
    Scroll(w);
  }
  w.lineFull = false;
}

void WriteChar(Window& w, uint8_t ch) {
  if (ch == '\r') {
    w.column = 1;
    w.lineFull = false;
  } else if (ch == '\n') {
    LineFeed(w);
  } else if (ch >= 32 && !w.lineFull) {
    Put(w, w.column, w.row, ch, Attr(w.foreground, w.background));
    if (w.column < w.innerWidth) {
      ++w.column;
    } else if (w.def.wrapOn) {
      w.column = 1;
      LineFeed(w);
    } else {
      w.lineFull = true;
    }
  }
  // Other control characters are not printed by the program; they are dropped.
}

Window* Current() {
  return state.Current >= 0 ? &state.Slots[state.Current] : nullptr;
}

WindowHandle OpenIn(int slot, const WindowDef& def) {
  Window& w = state.Slots[slot];
  w = Window{};
  w.open = true;
  w.generation = state.NextGeneration;
  state.NextGeneration = state.NextGeneration % (1 << 25) + 1;
  w.def = def;
  w.x1 = std::min<int>(def.x1, kScreenColumns - 1);
  w.y1 = std::min<int>(def.y1, kScreenRows - 1);
  w.x2 = std::min<int>(def.x2, kScreenColumns - 1);
  w.y2 = std::min<int>(def.y2, kScreenRows - 1);
  if (def.frameOn) {
    // The framed minimum, kept on the screen.
    w.x2 = std::max(w.x2, std::min(w.x1 + 2, kScreenColumns - 1));
    w.y2 = std::max(w.y2, std::min(w.y1 + 2, kScreenRows - 1));
    w.x1 = std::min(w.x1, w.x2 - 2);
    w.y1 = std::min(w.y1, w.y2 - 2);
  }
  w.x2 = std::max(w.x2, w.x1);
  w.y2 = std::max(w.y2, w.y1);
  int frame = def.frameOn ? 1 : 0;
  w.ix1 = w.x1 + frame;
  w.iy1 = w.y1 + frame;
  w.innerWidth = static_cast<uint16_t>(w.x2 - w.x1 + 1 - 2 * frame);
  w.innerHeight = static_cast<uint16_t>(w.y2 - w.y1 + 1 - 2 * frame);
  w.foreground = def.foreground;
  w.background = def.background;
  for (int y = w.y1; y <= w.y2; ++y) {
    std::fill_n(&w.cells[y * kScreenColumns + w.x1], w.x2 - w.x1 + 1,
                Cell{' ', Attr(def.foreground, def.background)});
  }
  if (def.frameOn) DrawFrame(w);
  if (!def.hidden) {
    state.Stack[state.StackSize++] = slot;
    w.shown = true;
  }
  state.Current = slot;
  Changed(w);
  return HandleOf(slot);
}

void RemoveFromStack(int slot) {
  int i = StackIndex(slot);
  if (i < 0) return;
  std::copy(state.Stack + i + 1, state.Stack + state.StackSize, state.Stack + i);
  --state.StackSize;
}

void TeletypeThroughScreen(std::string_view text) {
  if (state.ScreenSlot < 0 || !state.Slots[state.ScreenSlot].open) return;
  for (char c : text) WriteChar(state.Slots[state.ScreenSlot], static_cast<uint8_t>(c));
  Refresh();
}
}  // namespace

void InitScreenWindow() {
  ResetWindowsForTests();
  WindowDef def;
  def.x1 = 0;
  def.y1 = 0;
  def.x2 = 79;
  def.y2 = 24;
  def.foreground = 7;
  def.background = 0;
  def.cursorOn = true;
  def.wrapOn = true;
  // The screen window starts with what the screen showed and where its
  // cursor stood, so output continues below the command that started us.
  Cell start[platform::kScreenCells];
  std::copy_n(platform::VideoCells(), platform::kScreenCells, start);
  platform::CursorState cursor = platform::HardwareCursor();
  state.ScreenSlot = 0;
  OpenIn(0, def);
  Window& w = state.Slots[0];
  std::copy_n(start, platform::kScreenCells, w.cells);
  w.column = static_cast<uint16_t>(cursor.column + 1);
  w.row = static_cast<uint16_t>(cursor.row + 1);
  platform::ScreenEvents().ScreenCells(w.cells);
  platform::SetTeletypeHook(TeletypeThroughScreen);
  Changed(w);
}

WindowHandle ScreenWindow() {
  return state.ScreenSlot >= 0 ? HandleOf(state.ScreenSlot) : kNoWindow;
}

WindowHandle OpenWindow(const WindowDef& def) {
  for (int slot = 0; slot < kReservedSlot; ++slot) {
    if (!state.Slots[slot].open) return OpenIn(slot, def);
  }
  RunTimeFault(FaultNumber::OutOfMemory, "FarAllocate : Out Of Memory");
}

WindowHandle OpenReservedWindow(const WindowDef& def) {
  if (!state.Slots[kReservedSlot].open) return OpenIn(kReservedSlot, def);
  return OpenWindow(def);
}

void SetWindowTitle(WindowHandle window, std::string_view title, TitlePlacement placement) {
  Window& w = state.Slots[SlotOf(window)];
  title = UpToNul(title).substr(0, w.innerWidth);
  std::copy(title.begin(), title.end(), w.title);
  w.titleLength = static_cast<uint16_t>(title.size());
  w.titlePlacement = placement;
  if (w.def.frameOn) DrawFrame(w);
  Changed(w);
}

void CloseWindow(WindowHandle& window) {
  int slot = SlotOf(window);
  Window& w = state.Slots[slot];
  RemoveFromStack(slot);
  w.open = false;
  w.shown = false;
  if (slot == state.ScreenSlot) {
    state.ScreenSlot = -1;
    platform::ScreenEvents().ScreenCells(nullptr);
  }
  if (state.Current == slot)
    state.Current = state.StackSize > 0 ? state.Stack[state.StackSize - 1] : -1;
  Compose(w.x1, w.y1, w.x2, w.y2);
  UpdateHardwareCursor();
  platform::ScreenEvents().CellsChanged();
  window = kNoWindow;
}

void UseWindow(WindowHandle window) {
  state.Current = SlotOf(window);
  UpdateHardwareCursor();
}

WindowHandle CurrentWindow() {
  return state.Current >= 0 ? HandleOf(state.Current) : kNoWindow;
}
WindowHandle TopWindow() {
  return state.StackSize > 0 ? HandleOf(state.Stack[state.StackSize - 1]) : kNoWindow;
}

void PutOnTop(WindowHandle window) {
  int slot = SlotOf(window);
  RemoveFromStack(slot);
  state.Stack[state.StackSize++] = slot;
  state.Slots[slot].shown = true;
  state.Current = slot;
  Changed(state.Slots[slot]);
}

void MoveCursor(uint16_t column, uint16_t row) {
  Window* w = Current();
  if (w == nullptr) return;
  w->column = std::clamp<uint16_t>(column, 1, w->innerWidth);
  w->row = std::clamp<uint16_t>(row, 1, w->innerHeight);
  w->lineFull = false;
  UpdateHardwareCursor();
}

WindowRect WindowOuter(WindowHandle window) {
  const Window& w = state.Slots[SlotOf(window)];
  return WindowRect{static_cast<uint16_t>(w.x1), static_cast<uint16_t>(w.y1),
                    static_cast<uint16_t>(w.x2), static_cast<uint16_t>(w.y2)};
}

uint16_t CurrentRow() {
  return Current() != nullptr ? Current()->row : 1;
}
uint16_t CurrentColumn() {
  return Current() != nullptr ? Current()->column : 1;
}

void SetForeground(uint8_t colour) {
  if (Current() != nullptr) Current()->foreground = colour;
}

void SetBackground(uint8_t colour) {
  if (Current() != nullptr) Current()->background = colour;
}

void WriteString(std::string_view text) {
  Window* w = Current();
  if (w == nullptr) return;
  for (char c : UpToNul(text)) WriteChar(*w, static_cast<uint8_t>(c));
  Refresh();
}

void NewLine() {
  WriteString("\r\n");
}

void WriteInPlace(uint16_t column, uint16_t row, std::string_view text, uint16_t count) {
  Window* w = Current();
  if (w == nullptr) return;
  column = std::clamp<uint16_t>(column, 1, w->innerWidth);
  row = std::clamp<uint16_t>(row, 1, w->innerHeight);
  size_t n =
      std::min<size_t>({count, text.size(), static_cast<size_t>(w->innerWidth - column + 1)});
  uint8_t attr = Attr(w->foreground, w->background);
  for (size_t i = 0; i < n; ++i)
    Put(*w, column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  Refresh();
}

void PrepareForKeyWait() {
  for (int i = 0; i < state.StackSize; ++i) {
    Window& w = state.Slots[state.Stack[i]];
    if (state.Stack[i] == state.ScreenSlot || w.announced) continue;
    w.announced = true;
    platform::ScreenEvents().BoxShown(w.cells, w.ix1, w.iy1, w.innerWidth, w.innerHeight);
  }
  platform::ScreenEvents().Waiting();
}

void ResetWindowsForTests() {
  state = {};
  platform::ScreenEvents().ScreenCells(nullptr);
  platform::SetTeletypeHook(nullptr);
}

}  // namespace dvx
