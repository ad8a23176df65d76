// The one place where host errors become DOS answers: an ordinary DOS error
// code, or a critical error that the critical-error handler is asked about
// before the request returns.
#pragma once

#include <cstdint>

namespace dvx::platform {

// DOS error codes the host layer produces.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInsufficientMemory = 8,
  kDosInvalidAccess = 12,
  kDosInvalidDrive = 15,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosWriteProtected = 19,  // critical-error codes map to 19 + code
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosFileExists = 80,
  kDosFailOnInt24 = 83,
  kDosDiskFull = 240,
  kDosFailedByHandler = 255,  // the critical-error handler failed the request
};

// DOS critical-error codes the host raises.
enum CriticalCode : uint8_t {
  kCriticalWriteProtect = 0,
  kCriticalNotReady = 2,
  kCriticalDataError = 4,
  kCriticalUnknownMedia = 7,
  kCriticalWriteFault = 10,
};

// What the host call was doing when it failed. The same errno means
// different things by context: EIO is a data error on a read and a write
// fault on a write; a drive's own directory that cannot be reached is a
// drive that is not ready, a directory below it a path not found.
enum class HostContext {
  DriveRoot,  // resolving, checking or measuring a drive's own directory
  Walk,       // looking up a directory on the way to a name
  Listing,    // listing the directory a search looks in
  Read,       // opening to read, reading
  Write,      // creating, opening to write, writing, closing, stamping
};

struct DosFailure {
  bool critical = false;
  uint8_t criticalCode = 0;  // when critical
  uint16_t code = 0;         // the DOS error code otherwise

  bool Failed() const { return critical || code != 0; }
};

// The DOS answer to a failed host call; err is a positive errno value.
DosFailure HostErrorAnswer(int err, HostContext context);

// The DOS error a request ends with when the critical error it raised was
// ignored: the extended error code of that critical error.
inline uint16_t IgnoredCriticalError(uint8_t criticalCode) {
  return static_cast<uint16_t>(kDosWriteProtected + criticalCode);
}

}  // namespace dvx::platform
