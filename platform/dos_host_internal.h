// Shared by the host DOS service files: the critical-error loop.
#pragma once

#include "platform/dos_errors.h"
#include "platform/dos_host.h"

namespace dvx::platform {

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
