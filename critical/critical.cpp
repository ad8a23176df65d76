#include "critical/critical.h"

#include "dos/dos.h"
#include "platform/dos_host/dos_host.h"
#include "platform/process/process.h"
#include "platform/text/ascii.h"

namespace dvx {
namespace {

constexpr uint8_t kWriteProtect = 0;
constexpr uint8_t kNotReady = 2;
constexpr uint8_t kOutOfPaper = 9;

// The code handed to ExitProc when an abort ends the program: the aborted
// ending. (255 would show "Task completed." for a run that failed.)
constexpr uint8_t kAbortExitCode = 0;

constexpr const char* kDeviceNames[] = {"Disk", "Printer"};

struct CriticalState {
  CriticalDialogFn DialogProc = nullptr;
  CriticalExitFn ExitProc = nullptr;
  bool CallExitProc = false;
  bool AllowFail = false;
  bool HaltOnDiskAbort = false;
  uint16_t DeviceKind = 0;
  char LastAnswer = 0;
  uint32_t ErrorCount = 0;
};
CriticalState state;

platform::CriticalReply FromPlatform(uint8_t code) {
  switch (CriticalErrorHandler(code)) {
    case CriticalAction::Ignore:
      return platform::CriticalReply::Ignore;
    case CriticalAction::Retry:
      return platform::CriticalReply::Retry;
    case CriticalAction::Fail:
      break;
  }
  return platform::CriticalReply::Fail;
}

bool AbortEndsProgram(uint8_t code) {
  if (!state.AllowFail) return true;
  return state.HaltOnDiskAbort && (code == kWriteProtect || code == kNotReady);
}

[[noreturn]] void EndProgram() {
  if (state.CallExitProc && state.ExitProc != nullptr) state.ExitProc(kAbortExitCode);
  // Still inside the failing request: this end meets the busy gate.
  EndProcess(platform::kExitAborted);
}

}  // namespace

void InstallCriticalErrorHandler() {
  state.AllowFail = true;
  state.HaltOnDiskAbort = true;
  state.CallExitProc = false;
  platform::SetCriticalErrorHook(FromPlatform);
}

void SetDialogProc(CriticalDialogFn fn) {
  state.DialogProc = fn;
}
void SetExitProc(CriticalExitFn fn) {
  state.ExitProc = fn;
}
void SetCallExitProc(bool on) {
  state.CallExitProc = on;
}
void SetAllowFail(bool on) {
  state.AllowFail = on;
}
void SetHaltOnDiskAbort(bool on) {
  state.HaltOnDiskAbort = on;
}
void SetDeviceKind(uint16_t kind) {
  state.DeviceKind = kind;
}
uint32_t CriticalErrorCount() {
  return state.ErrorCount;
}

char LastCriticalAnswer() {
  return state.LastAnswer;
}

std::string CriticalErrorMessage(uint8_t code) {
  switch (code) {
    case kWriteProtect:
      return "Disk write protected, unprotect or swap disks";
    case kNotReady:
      return "Drive not ready, insert disk and close door";
    case kOutOfPaper:
      return "Printer out of paper/off line";
    default:
      break;
  }
  // Kinds other than 1 and 2 are not valid; they name the disk, the only
  // device this program uses.
  const char* device = kDeviceNames[state.DeviceKind == 2 ? 1 : 0];
  return std::string(device) + " fault encountered";
}

CriticalAction CriticalErrorHandler(uint8_t code) {
  std::string message = CriticalErrorMessage(code);
  // Without a dialog there is no one to ask: the answer is an abort.
  char letter = state.DialogProc != nullptr ? state.DialogProc(message) : 'A';
  state.LastAnswer = letter;
  ++state.ErrorCount;
  switch (platform::UpperAscii(letter)) {
    case 'I':
      return CriticalAction::Ignore;
    case 'R':
      return CriticalAction::Retry;
    default:
      break;
  }
  if (AbortEndsProgram(code)) EndProgram();
  return CriticalAction::Fail;
}

void ResetCriticalForTests() {
  state = {};
  platform::SetCriticalErrorHook(nullptr);
}

}  // namespace dvx
