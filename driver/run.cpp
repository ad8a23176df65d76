#include "driver/run.h"

#include "archive/restore.h"
#include "archive/volumes.h"
#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/sound.h"
#include "console/window.h"
#include "critical/critical.h"
#include "dos/dos.h"
#include "dos/fault.h"
#include "paths/destination.h"
#include "paths/source.h"
#include "platform/process/signals.h"
#include "platform/terminal/host_hints.h"
#include "session/cmdline.h"
#include "session/help.h"
#include "session/options.h"
#include "session/session.h"

namespace dvx {

namespace {

char CriticalDialog(std::string_view message) {
  return CriticalErrorPrompt(message);
}
void CriticalExit(uint8_t code) {
  Terminate(static_cast<TerminateMode>(code));
}
void FaultLine(std::string_view line) {
  WriteText(line, 1);
}

void WriteBannerLine(std::string_view text) {
  WriteAt(1, CurrentRow(), kLabelColour, kBackgroundColour, text, 1);
}

}  // namespace

void RunProgram() {
  platform::InstallBreakHandling();
  SetFaultPreReportHook(TerminateAfterFault);
  SetFaultReportWriter(FaultLine);
  Session.StartWindow = CurrentWindow();
  SetDialogProc(CriticalDialog);
  SetExitProc(CriticalExit);
  SetCallExitProc(true);
  SetDeviceKind(1);
  Session.VolumeBase = "VX.V";
  SetReportIoErrors(false);
  FlushKeyboard();

  WriteBannerLine("Vexilrestore Ver. 1.01 -- Super file devexil/restore.");
  uint16_t argumentCount = ArgumentCount();
  ResolveSource();
  ParseSwitches();
  if (Options.ShowNotices) WriteBannerLine(kNoticeLine);
  WriteBannerLine("Hit <escape> to exit at any time. DVX<return> gets you help.");
  SetForeground(Palette(kValueColour));
  SetBackground(Palette(kBackgroundColour));

  if (argumentCount == 0) Terminate(TerminateMode::Help);
  if (!Options.ListMode) PrepareDestination();
  RestoreAll();
  Terminate(TerminateMode::Completed);
}

void ResetProgramForTests() {
  Options = {};
  Session = {};
  SetFaultPreReportHook(nullptr);
  SetFaultReportWriter(nullptr);
  ResetVolumesForTests();
  ResetRestoreForTests();
  ResetKeyboardForTests();
  ResetDosForTests();
  ResetCriticalForTests();
  platform::ResetHostHintsForTests();
}

}  // namespace dvx
