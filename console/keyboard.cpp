#include "console/keyboard.h"

#include "console/output.h"
#include "console/sound.h"
#include "console/text.h"
#include "console/window.h"
#include "platform/process/process.h"
#include "platform/terminal/keyboard.h"

namespace dvx {
namespace {
constexpr char kEscape = 27;

struct KeyboardState {
  bool EscapeSeen = false;
  uint8_t LastScanCode = 0;
};
KeyboardState state;

// Input has ended while the program waits for a key (a script ran out of
// answers): say so on the screen and end, rather than wait for ever.
[[noreturn]] void EndOfInput() {
  WindowHandle screen = ScreenWindow();
  if (screen != kNoWindow) {
    PutOnTop(screen);
    if (CurrentColumn() != 1) NewLine();
  }
  WriteText("End of input while waiting for a key.", 1);
  platform::ExitProcess(platform::kExitInputEnded);
}

char TakeKey() {
  uint8_t ch = 0;
  if (!platform::GetKey(ch)) EndOfInput();
  return static_cast<char>(ch);
}

bool Contains(std::string_view set, char c) {
  return UpToNul(set).find(c) != std::string_view::npos;
}
}  // namespace

char ReadKey() {
  PrepareForKeyWait();
  state.LastScanCode = 0;
  char c = TakeKey();
  if (c == 0) state.LastScanCode = static_cast<uint8_t>(TakeKey());
  state.EscapeSeen = c == kEscape;
  return c;
}

void FlushKeyboard() {
  uint8_t ignored = 0;
  while (platform::KeyAvailable()) {
    if (!platform::GetKey(ignored)) return;
  }
}

char WaitForKey() {
  FlushKeyboard();
  return ReadKey();
}

bool AskYesNo() {
  for (;;) {
    char c = UpperAscii(ReadKey());
    if (c == 'Y') return true;
    if (c == 'N') return false;
    if (state.EscapeSeen) return false;
    WrongKeyBeep();
  }
}

char AskLetter(std::string_view letters, std::string_view scanCodes) {
  for (;;) {
    char c = UpperAscii(ReadKey());
    if (c != 0 && Contains(letters, c)) return c;
    if (state.LastScanCode != 0 && Contains(scanCodes, static_cast<char>(state.LastScanCode)))
      return 0;
    WrongKeyBeep();
  }
}

bool EscapePressed(uint8_t key) {
  if (!platform::KeyAvailable()) return false;
  uint8_t c = 0;
  if (!platform::GetKey(c)) return false;
  if (c != 0) return c == key;
  uint8_t scan = 0;
  if (!platform::GetKey(scan)) return false;
  return scan == key;
}

bool EscapeSeen() {
  return state.EscapeSeen;
}
uint8_t LastScanCode() {
  return state.LastScanCode;
}

void ResetKeyboardForTests() {
  state = {};
}

}  // namespace dvx
