#include "tests/console/console_fixture.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/window.h"
#include "dos/fault.h"
#include "platform/process/process.h"
#include "platform/terminal/screen_output.h"

namespace dvx::testing {

bool ScriptedKeys::Wait(platform::KeyEvent& key) {
  std::deque<platform::KeyEvent>& from = ahead_.empty() ? later_ : ahead_;
  if (from.empty()) return false;
  key = from.front();
  from.pop_front();
  return true;
}

bool WatchedKeys::Wait(platform::KeyEvent& key) {
  // A key already waiting is taken at once (the Escape poll); only an empty
  // queue makes the program wait for the user.
  if (onWait && !keys_.Available()) onWait();
  return keys_.Wait(key);
}

void ConsoleEnvironment::WatchWaits(std::function<void()> look) {
  watched_.onWait = std::move(look);
  platform::SetKeySourceForTests(&watched_);
}

void ConsoleEnvironment::Start() {
  platform::ResetVideoForTests();
  platform::ResetHostScreenForTests();
  platform::SetKeySourceForTests(&keys_);
  platform::SetToneTraceForTests(&tones_);
  SetFaultInterceptForTests([](uint16_t number, std::string_view text) {
    throw FaultRaised{number, std::string(text)};
  });
  platform::SetExitInterceptForTests([](int code) { throw ProcessEnded{code}; });
  ResetKeyboardForTests();
  InitScreenWindow();
  InitPalette();
}

void ConsoleEnvironment::Stop() {
  ResetWindowsForTests();
  platform::SetKeySourceForTests(nullptr);
  platform::SetToneTraceForTests(nullptr);
  SetFaultInterceptForTests(nullptr);
  platform::SetExitInterceptForTests(nullptr);
  platform::ResetHostScreenForTests();
  platform::ResetVideoForTests();
}

std::string ConsoleEnvironment::Row(int y, int x1, int x2) {
  std::string s;
  for (int x = x1; x <= x2; ++x) s += CharAt(x, y);
  return s;
}

void ConsoleEnvironment::FillPattern() {
  for (int i = 0; i < platform::kScreenCells; ++i) {
    platform::VideoCells()[i] =
        platform::Cell{static_cast<uint8_t>('!' + i % 90), static_cast<uint8_t>(i % 251)};
  }
}

std::vector<platform::Cell> ConsoleEnvironment::Snapshot() {
  return std::vector<platform::Cell>(platform::VideoCells(),
                                     platform::VideoCells() + platform::kScreenCells);
}

size_t ConsoleEnvironment::WrongKeyBeeps() const {
  return static_cast<size_t>(std::count(tones_.begin(), tones_.end(), platform::Tone{225, 30}));
}

}  // namespace dvx::testing
