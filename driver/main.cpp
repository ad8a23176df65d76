// dvx: restores the files of an archive set.
#include <cstdio>
#include <new>

#include "console/console.h"
#include "critical/critical.h"
#include "dos/fault.h"
#include "driver/host_requests.h"
#include "driver/run.h"
#include "driver/run_hints.h"
#include "platform/dos_host/drives.h"
#include "platform/process/signals.h"
#include "session/cmdline.h"

int main(int argc, char** argv) {
  // "--help" and "--version" are the host's: answered before the screen is
  // taken over, and never seen by the program as a source.
  if (dvx::HostRequest request = dvx::HostRequestOf(argc, argv);
      request != dvx::HostRequest::None) {
    std::fputs(dvx::HostRequestText(request).c_str(), stdout);
    return 0;
  }
  // Module start-up, before the run sequence: the screen and keyboard, the
  // drives, the critical-error hook and the command line.
  dvx::InitConsole();
  dvx::platform::InstallCrashCleanup();
  dvx::platform::InitDrivesFromEnvironment();
  dvx::InstallCriticalErrorHandler();
  dvx::PrepareHostHints(argc, argv);
  dvx::SetCommandTail(dvx::BuildCommandTail(argc, argv));
  try {
    dvx::RunProgram();
  } catch (const std::bad_alloc&) {
    // Memory the run could not get (the directory, a window) ends it through
    // the fault report, as the heap manager's own failure would.
    dvx::RunTimeFault(dvx::FaultNumber::OutOfMemory, "FarAllocate : Out Of Memory");
  }
}
