#include "driver/run.h"

#include "archive/restore.h"
#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/window.h"
#include "critical/critical.h"
#include "dos/dos.h"
#include "driver/cmdline.h"
#include "driver/fault.h"
#include "driver/help.h"
#include "driver/options.h"
#include "driver/sound.h"
#include "paths/destination.h"
#include "paths/source.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace dvx {

std::string SourceDir;
std::string DestDir;
std::string VolumeBase;

namespace {

WindowHandle StartWindow = kNoWindow;

const char* ClosingLine(uint8_t mode) {
  switch (mode) {
    case kAborted:
      return "Vexilrestore aborted.";
    case kAbortedAfterFault:
      return "Vexilrestore aborted after Int24.";
    case kCompleted:
      return "Task completed.";
    default:
      return nullptr;
  }
}

int DefaultExitCode(uint8_t mode) {
  return (mode == kAborted || mode == kAbortedAfterFault) ? platform::kExitAborted
                                                          : platform::kExitCompleted;
}

void ShowClosing(uint8_t mode) {
  if (mode == kHelp) ShowHelp();
  PutOnTop(StartWindow);
  SetForeground(Palette(7));
  SetBackground(Palette(0));
  WriteAt(1, CurrentRow(), 7, 0, " \r", 0);
  if (!Options.SoundOff) {
    if (mode == kAborted || mode == kAbortedAfterFault)
      AbortCue();
    else
      CompletionCue();
  }
  if (const char* line = ClosingLine(mode)) WriteText(line, 1);
}

char CriticalDialog(std::string_view message) {
  return CriticalErrorPrompt(message);
}
void CriticalExit(uint8_t code) {
  Terminate(code);
}
void FaultLine(std::string_view line) {
  WriteText(line, 1);
}

void WriteBannerLine(std::string_view text) {
  WriteAt(1, CurrentRow(), 15, 0, text, 1);
}

}  // namespace

void Terminate(uint8_t mode) {
  TerminateWithExitCode(mode, DefaultExitCode(mode));
}

void TerminateWithExitCode(uint8_t mode, int exitCode) {
  ShowClosing(mode);
  EndProcess(exitCode);
}

void TerminateAfterFault() {
  ShowClosing(kAbortedAfterFault);
}

void RunProgram() {
  platform::InstallBreakHandling();
  SetFaultPreReportHook(TerminateAfterFault);
  SetFaultReportWriter(FaultLine);
  StartWindow = CurrentWindow();
  SetDialogProc(CriticalDialog);
  SetExitProc(CriticalExit);
  SetCallExitProc(true);
  SetDeviceKind(1);
  VolumeBase = "VX.V";
  SetReportIoErrors(false);
  FlushKeyboard();

  WriteBannerLine("Vexilrestore Ver. 1.01 -- Super file devexil/restore.");
  uint16_t argumentCount = ArgumentCount();
  ResolveSource();
  ParseSwitches();
  if (Options.ShowNotices) WriteBannerLine(kNoticeLine);
  WriteBannerLine("Hit <escape> to exit at any time. DVX<return> gets you help.");
  SetForeground(Palette(14));
  SetBackground(Palette(0));

  if (argumentCount == 0) Terminate(kHelp);
  if (!Options.ListMode) PrepareDestination();
  RestoreAll();
  Terminate(kCompleted);
}

void ResetRunForTests() {
  Options = OptionFlags{};
  SourceDir.clear();
  DestDir.clear();
  VolumeBase.clear();
  StartWindow = kNoWindow;
  SetFaultPreReportHook(nullptr);
  SetFaultReportWriter(nullptr);
}

}  // namespace dvx
