#include "tests/console/console_fixture.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/window.h"
#include "dos/fault.h"
#include "platform/process.h"
#include "platform/screen_output.h"

namespace dvx::testing {

bool ScriptedKeys::Wait(platform::KeyEvent& key) {
  std::deque<platform::KeyEvent>& from = ahead_.empty() ? later_ : ahead_;
  if (from.empty()) return false;
  key = from.front();
  from.pop_front();
  return true;
}

void ConsoleTest::SetUp() {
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

void ConsoleTest::TearDown() {
  ResetWindowsForTests();
  platform::SetKeySourceForTests(nullptr);
  platform::SetToneTraceForTests(nullptr);
  SetFaultInterceptForTests(nullptr);
  platform::SetExitInterceptForTests(nullptr);
  platform::ResetHostScreenForTests();
  platform::ResetVideoForTests();
}

std::string ConsoleTest::Row(int y, int x1, int x2) {
  std::string s;
  for (int x = x1; x <= x2; ++x) s += CharAt(x, y);
  return s;
}

void ConsoleTest::FillPattern() {
  for (int i = 0; i < platform::kScreenCells; ++i) {
    platform::VideoCells()[i] =
        platform::Cell{static_cast<uint8_t>('!' + i % 90), static_cast<uint8_t>(i % 251)};
  }
}

std::vector<platform::Cell> ConsoleTest::Snapshot() {
  return std::vector<platform::Cell>(platform::VideoCells(),
                                     platform::VideoCells() + platform::kScreenCells);
}

size_t ConsoleTest::WrongKeyBeeps() const {
  return static_cast<size_t>(std::count(tones_.begin(), tones_.end(), platform::Tone{225, 30}));
}

}  // namespace dvx::testing
