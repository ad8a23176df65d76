// dvx: restores the files of an archive set.
#include "console/console.h"
#include "critical/critical.h"
#include "driver/cmdline.h"
#include "driver/run.h"
#include "platform/drives.h"

int main(int argc, char** argv) {
  // Module start-up, before the run sequence: the screen and keyboard, the
  // drives, the critical-error hook and the command line.
  dvx::InitConsole();
  dvx::platform::InitDrivesFromEnvironment();
  dvx::InstallCriticalErrorHandler();
  dvx::SetCommandTail(dvx::BuildCommandTail(argc, argv));
  dvx::RunProgram();
}
