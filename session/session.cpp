#include "session/session.h"

#include "console/output.h"
#include "console/sound.h"
#include "dos/dos.h"
#include "platform/process/process.h"
#include "session/help.h"
#include "session/options.h"

namespace dvx {

SessionState Session;

namespace {

const char* ClosingLine(TerminateMode mode) {
  switch (mode) {
    case TerminateMode::Aborted:
      return "Vexilrestore aborted.";
    case TerminateMode::AbortedAfterFault:
      return "Vexilrestore aborted after Int24.";
    case TerminateMode::Completed:
      return "Task completed.";
    default:
      return nullptr;
  }
}

bool IsAbort(TerminateMode mode) {
  return mode == TerminateMode::Aborted || mode == TerminateMode::AbortedAfterFault;
}

void ShowClosing(TerminateMode mode) {
  if (mode == TerminateMode::Help) ShowHelp();
  PutOnTop(Session.StartWindow);
  SetForeground(Palette(kClosingColour));
  SetBackground(Palette(kBackgroundColour));
  WriteAt(1, CurrentRow(), kClosingColour, kBackgroundColour, " \r", 0);
  if (!Options.SoundOff) {
    if (IsAbort(mode))
      AbortCue();
    else
      CompletionCue();
  }
  if (const char* line = ClosingLine(mode)) WriteText(line, 1);
}

}  // namespace

void Terminate(TerminateMode mode) {
  TerminateWithExitCode(mode, IsAbort(mode) ? platform::kExitAborted : platform::kExitCompleted);
}

void TerminateWithExitCode(TerminateMode mode, int exitCode) {
  ShowClosing(mode);
  EndProcess(exitCode);
}

void TerminateAfterFault() {
  ShowClosing(TerminateMode::AbortedAfterFault);
}

}  // namespace dvx
