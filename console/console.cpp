#include "console/console.h"

#include "console/output.h"
#include "console/window.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen_output.h"

namespace dvx {

void InitConsole() {
  platform::InitHostScreen();
  platform::SetExitCleanup(platform::RestoreHostScreen);
  platform::InitHostKeyboard();
  InitScreenWindow();
  InitPalette();
}

}  // namespace dvx
