#include "console/console.h"

#include "console/output.h"
#include "console/window.h"
#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "platform/terminal/host_hints.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/speaker.h"

namespace dvx {
namespace {
// Runs at every process end, also from a signal handler: only calls that
// are safe there.
void RestoreHost() {
  platform::SpeakerOff();
  platform::RestoreHostScreen();
  platform::WriteHostHints();
}
void StopHost() {
  platform::SpeakerOff();
  platform::SuspendHostScreen();
}
}  // namespace

void InitConsole() {
  platform::InitHostScreen();
  platform::SetExitCleanup(RestoreHost);
  platform::SetStopHooks(StopHost, platform::ResumeHostScreen);
  platform::InitHostKeyboard();
  InitScreenWindow();
  InitPalette();
}

}  // namespace dvx
