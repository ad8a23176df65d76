#include "paths/free_space.h"

#include "console/dialogs.h"
#include "console/format.h"
#include "console/output.h"
#include "console/window.h"
#include "paths/drive_space.h"
#include "session/session.h"

namespace dvx {

void CheckFreeSpace(uint32_t totalBytes) {
  uint32_t freeBytes = DestSpace.freeBytes;
  if (freeBytes >= totalBytes) {
    WriteAt(45, CurrentRow(), kValueColour, kBackgroundColour, "Destination space is available.",
            1);
    WriteText("Time to Devexil..........", 2);
    return;
  }
  std::string message = "You are short by " +
                        FormatLongNumber(totalBytes - freeBytes, 10, 8, Align::Right) +
                        " bytes. Continue? (y/n)";
  char answer = PromptBox(kCentred, 10, message, "", kWaitYesNo, true);
  WriteText("", 1);
  if (answer == 'Y') return;
  WriteText("Make some space on your destination then come back and see me.", 1);
  Terminate(TerminateMode::Aborted);
}

}  // namespace dvx
