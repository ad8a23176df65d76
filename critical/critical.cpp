#include "critical/critical.h"

#include "dos/dos.h"
#include "platform/dos_host.h"
#include "platform/process.h"

namespace dvx {
namespace {

constexpr uint8_t kWriteProtect = 0;
constexpr uint8_t kNotReady = 2;
constexpr uint8_t kOutOfPaper = 9;

// The code handed to ExitProc when an abort ends the program: the aborted
// ending. (255 would show "Task completed." for a run that failed.)
constexpr uint8_t kAbortExitCode = 0;

constexpr const char* kDeviceNames[] = {"Disk", "Printer"};

CriticalDialogFn dialogProc = nullptr;
CriticalExitFn exitProc = nullptr;
bool callExitProc = false;
bool allowFail = false;
bool haltOnDiskAbort = false;
uint16_t deviceKind = 0;
char lastAnswer = 0;
uint32_t errorCount = 0;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
  if (!allowFail) return true;
  return haltOnDiskAbort && (code == kWriteProtect || code == kNotReady);
}

[[noreturn]] void EndProgram() {
  if (callExitProc && exitProc != nullptr) exitProc(kAbortExitCode);
  // Still inside the failing request: this end meets the busy gate.
  EndProcess(platform::kExitAborted);
}

}  // namespace

void InstallCriticalErrorHandler() {
  allowFail = true;
  haltOnDiskAbort = true;
  callExitProc = false;
  platform::SetCriticalErrorHook(FromPlatform);
}

void SetDialogProc(CriticalDialogFn fn) {
  dialogProc = fn;
}
void SetExitProc(CriticalExitFn fn) {
  exitProc = fn;
}
void SetCallExitProc(bool on) {
  callExitProc = on;
}
void SetAllowFail(bool on) {
  allowFail = on;
}
void SetHaltOnDiskAbort(bool on) {
  haltOnDiskAbort = on;
}
void SetDeviceKind(uint16_t kind) {
  deviceKind = kind;
}
uint32_t CriticalErrorCount() {
  return errorCount;
}

char LastCriticalAnswer() {
  return lastAnswer;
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
  const char* device = kDeviceNames[deviceKind == 2 ? 1 : 0];
  return std::string(device) + " fault encountered";
}

CriticalAction CriticalErrorHandler(uint8_t code) {
  std::string message = CriticalErrorMessage(code);
  // Without a dialog there is no one to ask: the answer is an abort.
  char letter = dialogProc != nullptr ? dialogProc(message) : 'A';
  lastAnswer = letter;
  ++errorCount;
  switch (Upper(letter)) {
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
  dialogProc = nullptr;
  exitProc = nullptr;
  callExitProc = false;
  allowFail = false;
  haltOnDiskAbort = false;
  deviceKind = 0;
  lastAnswer = 0;
  errorCount = 0;
  platform::SetCriticalErrorHook(nullptr);
}

}  // namespace dvx
