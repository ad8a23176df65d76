// The critical-error handler: entered in the middle of a failing DOS request
// with the critical-error code, it asks the user through a replaceable dialog
// and then retries, ignores, fails the request back (DOS error 255) or ends
// the program through its exit procedure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dvx {

enum class CriticalAction { Ignore, Retry, Fail };

using CriticalDialogFn = char (*)(std::string_view message);
using CriticalExitFn = void (*)(uint8_t code);

void InstallCriticalErrorHandler();  // module start-up: AllowFail, HaltOnDiskAbort on; CallExitProc
                                     // off
void SetDialogProc(CriticalDialogFn fn);
void SetExitProc(CriticalExitFn fn);
void SetCallExitProc(bool on);
void SetAllowFail(bool on);
void SetHaltOnDiskAbort(bool on);
void SetDeviceKind(uint16_t kind);  // 1 "Disk", 2 "Printer"
char LastCriticalAnswer();
// How many critical errors have been answered so far: tells whether one came
// up during a given request (an answer left by an earlier one does not count).
uint32_t CriticalErrorCount();

// The message for a critical-error code.
std::string CriticalErrorMessage(uint8_t code);

// Entered by the platform inside a failing request. Returns Retry, Ignore or
// Fail; an abort that ends the program does not return.
CriticalAction CriticalErrorHandler(uint8_t code);

// Tests only: the state before module start-up (no hooks, all switches off,
// no answer), and the platform no longer attached.
void ResetCriticalForTests();

}  // namespace dvx
