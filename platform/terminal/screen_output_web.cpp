// The text screen in a web page: the cells go to the page as they are (a
// glyph of Unicode for each code page 437 character, an attribute byte),
// which draws them with the 16 colours. The page shows nothing while the
// program runs on, so a long stretch without a wait gives the page its turn
// now and then (the program is built for Asyncify, which lets it sleep).
#include <emscripten/emscripten.h>

#include <atomic>
#include <cstdint>

#include "platform/terminal/screen_output.h"
#include "platform/terminal/transcript.h"
#include "platform/text/cp437.h"

// The page's side (web/dos_library.js).
extern "C" void dvx_page_show(const uint16_t* glyphs, const uint8_t* attributes, int column,
                              int row, int visible);

namespace dvx::platform {
namespace {

// How often a run that shows progress without waiting lets the page draw it
// and take keys (Escape ends a restore at any time).
constexpr double kYieldIntervalMs = 40;

struct PageState {
  HostScreen Mode = HostScreen::None;
  uint16_t Glyphs[kScreenCells] = {};
  uint8_t Attributes[kScreenCells] = {};
  Cell ShownCells[kScreenCells] = {};
  CursorState ShownCursor;
  bool ShownValid = false;
  bool Dirty = false;
  double LastYieldMs = 0;
};
PageState state;
std::atomic<bool> restored{false};

// Hands the cells that changed since the last time to the page.
void Show() {
  const Cell* cells = VideoCells();
  const CursorState& cursor = HardwareCursor();
  bool changed = !state.ShownValid || !(state.ShownCursor == cursor);
  for (int i = 0; i < kScreenCells; ++i) {
    if (state.ShownValid && cells[i] == state.ShownCells[i]) continue;
    state.Glyphs[i] = static_cast<uint16_t>(Cp437ToUnicode(cells[i].ch));
    state.Attributes[i] = cells[i].attr;
    state.ShownCells[i] = cells[i];
    changed = true;
  }
  state.ShownCursor = cursor;
  state.ShownValid = true;
  state.Dirty = false;
  if (changed) {
    dvx_page_show(state.Glyphs, state.Attributes, cursor.column, cursor.row,
                  cursor.visible ? 1 : 0);
  }
}

class Page final : public ScreenObserver {
 public:
  void CellsChanged() override {
    state.Dirty = true;
    double now = emscripten_get_now();
    if (now - state.LastYieldMs < kYieldIntervalMs) return;
    Show();
    // The page draws and takes keys while the program sleeps here.
    emscripten_sleep(0);
    state.LastYieldMs = emscripten_get_now();
  }
  void Waiting() override {
    Show();
    state.LastYieldMs = emscripten_get_now();
  }
};
Page page;

}  // namespace

void InitHostScreen() {
  restored = false;
  state = {};
  state.Mode = HostScreen::Terminal;
  state.LastYieldMs = emscripten_get_now();
  SetScreenObserver(&page);
  SetVideoMode(3);
}

HostScreen CurrentHostScreen() {
  return state.Mode;
}

// The page keeps the last screen shown, as a DOS machine does after the
// program ends.
void RestoreHostScreen() {
  if (restored.exchange(true)) return;
  if (state.Mode == HostScreen::Terminal) Show();
}

// A page neither stops nor continues the program.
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
