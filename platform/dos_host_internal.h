// Shared by the host DOS service files: their state and the critical-error
// loop.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos_errors.h"
#include "platform/dos_host.h"

namespace dvx::platform {

constexpr uint16_t kFirstHandle = 5;  // 0 to 4 are the standard devices
constexpr uint16_t kHandleSlots = 255;

constexpr std::array<int, kHandleSlots> NoDescriptors() {
  std::array<int, kHandleSlots> none{};
  for (int& fd : none) fd = -1;
  return none;
}

// The host DOS services' state: the host descriptor under each DOS handle
// (-1: free), the critical-error hook, and the memory the program holds.
struct DosHostState {
  std::array<int, kHandleSlots> Descriptors = NoDescriptors();
  CriticalHookFn CriticalHook = nullptr;
  int64_t HeldBytes = 0;
};
extern DosHostState dosHost;

CriticalReply RaiseCriticalError(uint8_t criticalCode);
void CloseAllHandlesForTests();

// Runs one host operation until it succeeds or fails with an ordinary DOS
// code; a critical failure is put to the handler, and Retry runs it again.
template <typename Attempt>
uint16_t WithCriticalErrors(Attempt attempt) {
  for (;;) {
    DosFailure failure = attempt();
    if (!failure.critical) return failure.code;
    switch (RaiseCriticalError(failure.criticalCode)) {
      case CriticalReply::Retry:
        continue;
      case CriticalReply::Ignore:
        return IgnoredCriticalError(failure.criticalCode);
      case CriticalReply::Fail:
        return kDosFailedByHandler;
    }
  }
}

}  // namespace dvx::platform
