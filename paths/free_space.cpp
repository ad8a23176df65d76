#include "paths/free_space.h"

#include "archive/volumes.h"
#include "console/dialogs.h"
#include "console/format.h"
#include "console/output.h"
#include "console/window.h"
#include "driver/run.h"
#include "paths/drive_space.h"

namespace dvx {

void CheckFreeSpace() {
  uint32_t freeBytes = DestSpace.freeBytes;
  if (freeBytes >= TotalBytes) {
    WriteAt(45, CurrentRow(), 14, 0, "Destination space is available.", 1);
    WriteText("Time to Devexil..........", 2);
    return;
  }
  std::string message = "You are short by " +
                        FormatLongNumber(TotalBytes - freeBytes, 10, 8, Align::Right) +
                        " bytes. Continue? (y/n)";
  char answer = PromptBox(kCentred, 10, message, "", kWaitYesNo, true);
  WriteText("", 1);
  if (answer == 'Y') return;
  WriteText("Make some space on your destination then come back and see me.", 1);
  Terminate(kAborted);
}

}  // namespace dvx
