#include "console/dialogs.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/text.h"

namespace dvx {
namespace {
constexpr std::string_view kCriticalSuffix = ". A)bort, R)etry?";

WindowDef DialogDef() {
  WindowDef def;
  def.openingStyle = 0;
  def.foreground = kLabelColour;
  def.background = kBackgroundColour;
  def.cursorOn = false;
  def.wrapOn = false;
  def.hidden = false;
  def.frameOn = true;
  // Full blocks at the corners and sides, half blocks along top and bottom.
  const char frame[9] = {'\xDB', '\xDF', '\xDB', '\xDB', '\xDB', '\xDB', '\xDC', '\xDB', '\0'};
  std::copy(frame, frame + 9, def.frame);
  def.frameForeground = kValueColour;
  def.frameBackground = kBackgroundColour;
  return def;
}

// The window is sized to the text: the smallest even width above its length,
// centred, with all arithmetic on unsigned 16-bit values as the layout
// expects (an 80-character text thereby reaches both screen edges).
WindowHandle OpenSized(uint16_t row, uint16_t extraRows, std::string_view text, bool reserved) {
  text = UpToNul(text);
  auto length = static_cast<uint16_t>(text.size());
  auto width = static_cast<uint16_t>(length % 2 == 1 ? length + 1 : length + 2);
  auto x = static_cast<uint16_t>(80 / 2 - (width + 1) / 2 + 1);
  WindowDef def = DialogDef();
  def.x1 = x > 0 ? static_cast<uint16_t>(x - 1) : 0;
  def.x2 = static_cast<uint16_t>(x + width + 1 < 80 ? x + width + 2 : x + width + 1);
  def.y1 = row;
  def.y2 = static_cast<uint16_t>(row + 2 + extraRows);
  WindowHandle window = reserved ? OpenReservedWindow(def) : OpenWindow(def);
  WriteCentredLine(window, 1, kLabelColour, kBackgroundColour, text);
  return window;
}
}  // namespace

WindowHandle OpenMessageWindow(uint16_t /*placement*/, uint16_t row, uint16_t extraRows,
                               std::string_view text) {
  return OpenSized(row, extraRows, text, false);
}

void WriteCentredLine(WindowHandle window, uint16_t row, uint8_t foreground, uint8_t background,
                      std::string_view text) {
  text = UpToNul(text);
  auto length = static_cast<uint16_t>(text.size());
  WindowHandle previous = CurrentWindow();
  if (previous != window) UseWindow(window);
  SetForeground(Palette(foreground));
  SetBackground(Palette(background));
  if (length > 0) {
    WindowRect outer = WindowOuter(window);  // as opened, after the screen limit
    auto span = static_cast<uint16_t>(outer.x2 - outer.x1);
    auto column = static_cast<uint16_t>(span / 2 - length / 2 + 1);
    WriteInPlace(column, row, text, length);
  }
  if (previous != window && previous != kNoWindow) UseWindow(previous);
}

char PromptBox(uint16_t placement, uint16_t row, std::string_view message, std::string_view prompt,
               uint8_t waitMode, bool promptAsTitle) {
  WindowHandle window;
  if (promptAsTitle) {
    window = OpenMessageWindow(placement, row, 0, message);
    SetWindowTitle(window, prompt, TitlePlacement::TopCentre);
  } else {
    window = OpenMessageWindow(placement, row, 1, message);
    WriteCentredLine(window, 2, kLabelColour, kBackgroundColour, prompt);
  }
  char answer = 0;
  if (waitMode == kWaitAnyKey) {
    answer = WaitForKey();
  } else {
    answer = AskYesNo() ? 'Y' : 'N';
  }
  CloseWindow(window);
  return answer;
}

bool ConfirmBox(std::string_view question) {
  WindowHandle window = OpenMessageWindow(kCentred, 12, 0, question);
  SetWindowTitle(window, " Dialog ", TitlePlacement::TopCentre);
  bool answer = AskYesNo();
  CloseWindow(window);
  return answer;
}

char CriticalErrorPrompt(std::string_view text) {
  // Runs inside a failing DOS request: no allocation, a window slot kept for it.
  char message[kMessageCapacity];
  text = UpToNul(text);
  size_t n = std::min(text.size(), kMessageCapacity);
  std::copy_n(text.begin(), n, message);
  size_t more = std::min(kCriticalSuffix.size(), kMessageCapacity - n);
  std::copy_n(kCriticalSuffix.begin(), more, message + n);
  WindowHandle window = OpenSized(10, 0, std::string_view(message, n + more), true);
  char answer = AskLetter("AR", "");
  CloseWindow(window);
  return answer;
}

}  // namespace dvx
