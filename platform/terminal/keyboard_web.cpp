// Keys in a web page: the page queues the keys typed on the screen, each as
// a Unicode character or a PC scan code, and the program takes them from
// there. A wait for a key sleeps (Asyncify) between looks at the queue, so
// the page goes on while the program waits. A break typed (Ctrl-C,
// Ctrl-Break) is no key: it ends the run as the terminal's break signal
// does, seen at the next look at the keys.
#include <emscripten/emscripten.h>

#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "platform/terminal/keyboard_host.h"
#include "platform/text/cp437.h"

// The page's side (web/dos_library.js): the oldest key typed, -1 when none
// is queued, -2 when the page has ended the input. A key is its Unicode
// character, or its scan code times kScanUnit for an extended key.
extern "C" int dvx_page_peek_key();
extern "C" int dvx_page_take_key();
// 1 once for a break typed since the last call, else 0.
extern "C" int dvx_page_take_break();

namespace dvx::platform {
namespace {

constexpr int kNoKey = -1;
constexpr int kInputEnded = -2;
constexpr int kScanUnit = 0x200000;  // past every Unicode character
constexpr int kWaitPollMs = 15;

// The page's key as a PC key: false for a character code page 437 lacks.
bool PcKey(int pageKey, KeyEvent& key) {
  if (pageKey >= kScanUnit) {
    key = KeyEvent{0, static_cast<uint8_t>(pageKey / kScanUnit)};
    return true;
  }
  // Controls (Enter, Escape, Backspace, Tab, Ctrl with a letter) are the
  // bytes themselves; code page 437 shows glyphs there.
  int ch = pageKey < 0x20 ? pageKey : Cp437FromUnicode(static_cast<char32_t>(pageKey));
  if (ch < 0) return false;
  key = KeyEvent{static_cast<uint8_t>(ch), 0};
  return true;
}

// At once, or when the DOS request in progress has finished (the gate).
void TakeBreak() {
  if (dvx_page_take_break() == 0 || DeferBreak()) return;
  ExitProcessFromSignal(kExitBreak);
}

class PageKeys final : public KeySource {
 public:
  bool Available() override {
    TakeBreak();
    for (;;) {
      int next = dvx_page_peek_key();
      if (next < 0) return false;
      KeyEvent key;
      if (PcKey(next, key)) return true;
      dvx_page_take_key();  // a character no PC key gives is dropped
    }
  }
  bool Wait(KeyEvent& key) override {
    for (;;) {
      TakeBreak();
      int next = dvx_page_take_key();
      if (next == kInputEnded) return false;
      if (next == kNoKey) {
        emscripten_sleep(kWaitPollMs);
        continue;
      }
      if (PcKey(next, key)) return true;
    }
  }
};

PageKeys pageKeys;

}  // namespace

void InitHostKeyboard() {
  UseHostKeySource(&pageKeys);
}

}  // namespace dvx::platform
