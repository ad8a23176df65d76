// Showing the text screen on Windows through the classic console API, no VT
// sequences: the cells with their 16-colour attributes (the PC's attribute
// bits are the console's) in a screen buffer of our own, so that the user's
// console comes back as it was; code page 437 shown as Unicode. Standard
// output that is no console (the console calls fail on a pipe or a file)
// gets the plain transcript. At the end the user's buffer is active again and
// the final screen's text is written to it, as on a POSIX terminal.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/host_write.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/transcript.h"
#include "platform/text/cp437.h"

namespace dvx::platform {
namespace {

struct ConsoleState {
  HostScreen Mode = HostScreen::None;
  Cell ShownCells[kScreenCells] = {};  // what the console shows
  CursorState ShownCursor;
  bool ShownValid = false;
  bool Dirty = false;
  uint64_t LastDrawMs = 0;
  bool Mono = false;
  HANDLE Buffer = INVALID_HANDLE_VALUE;  // our screen buffer
  HANDLE UserBuffer = INVALID_HANDLE_VALUE;
  HANDLE Input = INVALID_HANDLE_VALUE;
  DWORD SavedInputMode = 0;
  bool InputModeSaved = false;
};
ConsoleState state;
std::atomic<bool> restored{false};
CHAR_INFO drawBuffer[kScreenCells];
char textBuffer[kRenderCapacity];

constexpr uint64_t kRedrawIntervalMs = 30;

// A monochrome display knows normal, bright and reverse video only.
WORD ConsoleAttribute(uint8_t attr, bool mono) {
  if (!mono) return attr;
  WORD bright = (attr & 0x08) != 0 ? FOREGROUND_INTENSITY : 0;
  if ((attr & 0xF0) != 0) return BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE | bright;
  return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | bright;
}

void Draw(bool full) {
  const Cell* next = VideoCells();
  int first = kScreenRows;
  int last = -1;
  for (int row = 0; row < kScreenRows; ++row) {
    const Cell* line = next + row * kScreenColumns;
    if (full || !state.ShownValid ||
        std::memcmp(line, state.ShownCells + row * kScreenColumns, sizeof(Cell) * kScreenColumns) !=
            0) {
      if (first == kScreenRows) first = row;
      last = row;
    }
  }
  for (int i = first * kScreenColumns; i < (last + 1) * kScreenColumns; ++i) {
    drawBuffer[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(next[i].ch));
    drawBuffer[i].Attributes = ConsoleAttribute(next[i].attr, state.Mono);
  }
  if (last >= first) {
    SMALL_RECT region{0, static_cast<SHORT>(first), kScreenColumns - 1, static_cast<SHORT>(last)};
    WriteConsoleOutputW(state.Buffer, drawBuffer, COORD{kScreenColumns, kScreenRows},
                        COORD{0, static_cast<SHORT>(first)}, &region);
  }
  const CursorState& cursor = HardwareCursor();
  CONSOLE_CURSOR_INFO info{25, cursor.visible ? TRUE : FALSE};
  SetConsoleCursorInfo(state.Buffer, &info);
  SetConsoleCursorPosition(
      state.Buffer, COORD{static_cast<SHORT>(cursor.column), static_cast<SHORT>(cursor.row)});
  std::memcpy(state.ShownCells, next, sizeof state.ShownCells);
  state.ShownCursor = cursor;
  state.ShownValid = true;
  state.Dirty = false;
  state.LastDrawMs = GetTickCount64();
}

// The console as a screen observer: only changed rows are written, at most
// about every 30 ms, and at once before a wait.
class Console final : public ScreenObserver {
 public:
  void CellsChanged() override {
    state.Dirty = true;
    if (GetTickCount64() - state.LastDrawMs >= kRedrawIntervalMs) Draw(false);
  }
  void Waiting() override {
    if (state.Dirty || !state.ShownValid || !(state.ShownCursor == HardwareCursor())) Draw(false);
  }
};
Console console;

// Keys one by one without echo; Ctrl-C and Ctrl-Break stay breaks.
void SetRawKeyboard() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  state.Input = input;
  state.SavedInputMode = mode;
  state.InputModeSaved = true;
  DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                         ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
  SetConsoleMode(input, raw | ENABLE_PROCESSED_INPUT);
}

// An 80 x 25 buffer and window of our own; false when the console refuses.
bool OpenOwnBuffer() {
  HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE) return false;
  // The window first shrinks to fit whatever buffer size comes next.
  SMALL_RECT tiny{0, 0, 0, 0};
  SetConsoleWindowInfo(buffer, TRUE, &tiny);
  SetConsoleScreenBufferSize(buffer, COORD{kScreenColumns, kScreenRows});
  SMALL_RECT window{0, 0, kScreenColumns - 1, kScreenRows - 1};
  SetConsoleWindowInfo(buffer, TRUE, &window);
  if (!SetConsoleActiveScreenBuffer(buffer)) {
    CloseHandle(buffer);
    return false;
  }
  state.Buffer = buffer;
  return true;
}

bool NoColourAsked() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && noColour[0] != '\0';
}

}  // namespace

void InitHostScreen() {
  restored = false;
  bool colour = !NoColourAsked();
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // On a pipe or a file this fails (ERROR_INVALID_HANDLE): a transcript.
  if (GetConsoleScreenBufferInfo(output, &info) && OpenOwnBuffer()) {
    state.UserBuffer = output;
    state.Mode = HostScreen::Terminal;
    state.Mono = !colour;
    state.ShownValid = false;
    SetRawKeyboard();
    SetScreenObserver(&console);
  } else {
    state.Mode = HostScreen::Transcript;
    SetRawKeyboard();
    StartTranscript(nullptr);
    SetScreenObserver(&TranscriptOutput());
  }
  SetVideoMode(colour ? 3 : 7);
}

HostScreen CurrentHostScreen() {
  return state.Mode;
}

void RestoreHostScreen() {
  if (restored.exchange(true)) return;
  if (state.Mode == HostScreen::Terminal) {
    SetConsoleActiveScreenBuffer(state.UserBuffer);
    CloseHandle(state.Buffer);
    size_t n = ScreenText(VideoCells(), textBuffer, sizeof textBuffer);
    WriteAll(1, textBuffer, n);
  } else if (state.Mode == HostScreen::Transcript) {
    FinishTranscript();
  }
  if (state.InputModeSaved) SetConsoleMode(state.Input, state.SavedInputMode);
}

// Windows stops no console program: nothing to give back or take over.
void SuspendHostScreen() {}
void ResumeHostScreen() {}

void StartTranscriptForTests(std::string* out) {
  ResetHostScreenForTests();
  StartTranscript(out);
  state.Mode = HostScreen::Transcript;
  SetScreenObserver(&TranscriptOutput());
}

void ResetHostScreenForTests() {
  state = {};
  restored = false;
  StartTranscript(nullptr);
  SetScreenObserver(nullptr);
}

}  // namespace dvx::platform
