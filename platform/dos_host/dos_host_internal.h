// Shared by the host DOS service files: their state and the critical-error
// loop.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos_host/dos_errors.h"
#include "platform/dos_host/dos_host.h"

namespace dvx::platform {

constexpr uint16_t kFirstHandle = 5;  // 0 to 4 are the standard devices
constexpr uint16_t kHandleSlots = 255;

// Bytes a read-only handle may read past a request, for the small reads that
// follow large ones (a 4-byte block record after each block's data).
constexpr uint16_t kReadAheadBytes = 512;

// An open DOS handle: the descriptor its drive's file calls gave, and the drive.
// A read-only handle keeps the bytes its host read returned beyond the last
// request; they are the next bytes of the file and are served first.
struct OpenFile {
  int fd = -1;  // -1: the handle is free
  uint8_t drive = 0;
  bool readOnly = false;
  uint16_t aheadAt = 0, aheadEnd = 0;
  std::array<uint8_t, kReadAheadBytes> ahead;
};

// The host DOS services' state: the open file under each DOS handle, the
// critical-error hook, and the memory the program holds.
struct DosHostState {
  std::array<OpenFile, kHandleSlots> Handles = {};
  CriticalHookFn CriticalHook = nullptr;
  int64_t HeldBytes = 0;
};
extern DosHostState dosHost;

CriticalReply RaiseCriticalError(CriticalCode criticalCode);
void CloseAllHandlesForTests();

// Runs one host operation until it succeeds or fails with an ordinary DOS
// code; a critical failure is put to the handler, and Retry runs it again.
template <typename Attempt>
uint16_t WithCriticalErrors(Attempt attempt) {
  for (;;) {
    DosFailure failure = attempt();
    if (!failure.critical) return DosCode(failure.code);
    switch (RaiseCriticalError(failure.criticalCode)) {
      case CriticalReply::Retry:
        continue;
      case CriticalReply::Ignore:
        return IgnoredCriticalError(failure.criticalCode);
      case CriticalReply::Fail:
        return DosCode(DosError::FailedByHandler);
    }
  }
}

}  // namespace dvx::platform
