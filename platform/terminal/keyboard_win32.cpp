// Keys on Windows: console input records made into PC keys (the console
// gives the PC scan code of each key), or the bytes of a pipe as on POSIX.
#include <windows.h>

#include "platform/terminal/keyboard_host.h"
#include "platform/text/cp437.h"

namespace dvx::platform {
namespace {

HANDLE Input() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

// Standard input that is not a console: a script answering the prompts in
// order. Nothing is ever "waiting", so flushes and the Escape poll leave it
// alone and each byte goes to the next real wait.
class PipeKeys final : public KeySource {
 public:
  bool Available() override { return false; }
  bool Wait(KeyEvent& key) override {
    uint8_t byte = 0;
    DWORD n = 0;
    if (!ReadFile(Input(), &byte, 1, &n, nullptr) || n != 1) return false;
    key = PipedByteKey(byte);
    return true;
  }
};

// The BIOS codes of the keys that have no character: F1 to F10 and the
// cursor block (scan codes 59 to 83) with Shift, Ctrl or Alt.
uint8_t ModifiedScan(uint8_t scan, bool shift, bool ctrl, bool alt) {
  if (scan >= 59 && scan <= 68) {  // F1 .. F10
    if (alt) return static_cast<uint8_t>(scan + 45);
    if (ctrl) return static_cast<uint8_t>(scan + 35);
    if (shift) return static_cast<uint8_t>(scan + 25);
    return scan;
  }
  if (scan == 87 || scan == 88) {  // F11, F12
    uint8_t base = scan == 87 ? 133 : 134;
    if (alt) return static_cast<uint8_t>(base + 6);
    if (ctrl) return static_cast<uint8_t>(base + 4);
    if (shift) return static_cast<uint8_t>(base + 2);
    return base;
  }
  if (ctrl) {
    switch (scan) {
      case 71:
        return 119;  // Home
      case 72:
        return 141;  // Up
      case 73:
        return 132;  // PgUp
      case 75:
        return 115;  // Left
      case 77:
        return 116;  // Right
      case 79:
        return 117;  // End
      case 80:
        return 145;  // Down
      case 81:
        return 118;  // PgDn
      case 82:
        return 146;  // Ins
      case 83:
        return 147;  // Del
    }
  }
  if (alt && scan >= 71 && scan <= 83) return static_cast<uint8_t>(scan + 80);
  return scan;
}

// The PC key of a console key press, false for a key that gives none (a
// modifier alone).
bool KeyOf(const KEY_EVENT_RECORD& record, KeyEvent& key) {
  DWORD state = record.dwControlKeyState;
  bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  bool shift = (state & SHIFT_PRESSED) != 0;
  bool enhanced = (state & ENHANCED_KEY) != 0;
  uint8_t scan = static_cast<uint8_t>(record.wVirtualScanCode);
  char16_t unicode = static_cast<char16_t>(record.uChar.UnicodeChar);
  // AltGr is Ctrl and Alt with a character: the character counts.
  if (unicode != 0 && !(alt && !ctrl)) {
    // Control characters (Enter, Escape, Ctrl with a letter) as they are.
    int ch = unicode < 0x20 || unicode == 0x7F ? unicode : Cp437FromUnicode(unicode);
    if (ch <= 0) return false;
    key = KeyEvent{static_cast<uint8_t>(ch), 0};
    return true;
  }
  if (alt && !enhanced) {
    // Alt with a letter or a digit: the BIOS gives character 0 and the
    // key's scan code (digits 1 to 0 as 120 to 129).
    if (scan >= 2 && scan <= 11) {
      key = KeyEvent{0, static_cast<uint8_t>(scan + 118)};
      return true;
    }
    if ((scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50)) {
      key = KeyEvent{0, scan};
      return true;
    }
  }
  if (ctrl && scan == 3) {
    key = ExtendedKey(ScanCode::Ctrl2);
    return true;
  }
  if ((scan >= 59 && scan <= 68) || scan == 87 || scan == 88 || (scan >= 71 && scan <= 83)) {
    // Keypad keys without NumLock and the grey cursor block.
    if (scan == 74 || scan == 76 || scan == 78) return false;  // keypad -, 5, +
    key = KeyEvent{0, ModifiedScan(scan, shift, ctrl, alt)};
    return true;
  }
  return false;
}

class ConsoleKeys final : public KeySource {
 public:
  bool Available() override {
    for (;;) {
      INPUT_RECORD record{};
      DWORD n = 0;
      if (!PeekConsoleInputW(Input(), &record, 1, &n) || n == 0) return false;
      KeyEvent key;
      if (IsKeyPress(record) && KeyOf(record.Event.KeyEvent, key)) return true;
      ReadConsoleInputW(Input(), &record, 1, &n);  // a release, the mouse, a resize
    }
  }
  bool Wait(KeyEvent& key) override {
    if (repeats_ > 0) {
      --repeats_;
      key = repeated_;
      return true;
    }
    for (;;) {
      INPUT_RECORD record{};
      DWORD n = 0;
      if (!ReadConsoleInputW(Input(), &record, 1, &n)) return false;
      if (n == 1 && IsKeyPress(record) && KeyOf(record.Event.KeyEvent, key)) {
        WORD count = record.Event.KeyEvent.wRepeatCount;
        repeated_ = key;
        repeats_ = count > 1 ? count - 1 : 0;
        return true;
      }
    }
  }

 private:
  static bool IsKeyPress(const INPUT_RECORD& record) {
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown;
  }
  KeyEvent repeated_;
  int repeats_ = 0;
};

PipeKeys pipeKeys;
ConsoleKeys consoleKeys;

}  // namespace

void InitHostKeyboard() {
  DWORD mode = 0;
  bool console = GetConsoleMode(Input(), &mode) != 0;
  UseHostKeySource(console ? static_cast<KeySource*>(&consoleKeys) : &pipeKeys);
}

}  // namespace dvx::platform
