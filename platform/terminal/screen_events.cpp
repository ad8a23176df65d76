// The screen observer that gets the window layer's events, and what every
// host's screen output shares.
#include <cstring>
#include <string_view>

#include "platform/terminal/screen_output.h"

namespace dvx::platform {
namespace {
class Silent final : public ScreenObserver {};
Silent silent;
ScreenObserver* observer = &silent;
}  // namespace

ScreenObserver& ScreenEvents() {
  return *observer;
}

void SetScreenObserver(ScreenObserver* next) {
  observer = next != nullptr ? next : &silent;
}

void ScreenChanged() {
  ScreenEvents().CellsChanged();
}

void FlushScreen() {
  ScreenEvents().Waiting();
}

int TerminalColours(const char* term, const char* colorTerm) {
  if (colorTerm != nullptr && colorTerm[0] != '\0') return 256;
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return 0;
  std::string_view t(term);
  if (t.find("mono") != std::string_view::npos || t.starts_with("vt52") || t == "vt100" ||
      t == "vt102" || t.starts_with("vt220") || t.starts_with("vt320")) {
    return 2;
  }
  if (t.find("256") != std::string_view::npos) return 256;
  if (t.find("16color") != std::string_view::npos) return 16;
  return 8;
}

}  // namespace dvx::platform
