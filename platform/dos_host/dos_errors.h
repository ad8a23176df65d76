// The one place where host errors become DOS answers: an ordinary DOS error
// code, or a critical error that the critical-error handler is asked about
// before the request returns.
#pragma once

#include <cstdint>

namespace dvx::platform {

// DOS error codes the host layer produces.
enum class DosError : uint16_t {
  Ok = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InsufficientMemory = 8,
  InvalidAccess = 12,
  InvalidData = 13,
  InvalidDrive = 15,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtected = 19,  // critical-error codes map to 19 + code
  GeneralFailure = 31,
  SharingViolation = 32,
  FileExists = 80,
  FailOnInt24 = 83,
  DiskFull = 240,
  FailedByHandler = 255,  // the critical-error handler failed the request
};

// DOS critical-error codes the host raises.
enum class CriticalCode : uint8_t {
  WriteProtect = 0,
  NotReady = 2,
  DataError = 4,
  UnknownMedia = 7,
  WriteFault = 10,
};

// The numbers DOS gives for them: what a service returns, and what the
// critical-error handler is told.
constexpr uint16_t DosCode(DosError error) {
  return static_cast<uint16_t>(error);
}
constexpr uint8_t DosCode(CriticalCode code) {
  return static_cast<uint8_t>(code);
}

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
  CriticalCode criticalCode = CriticalCode::WriteProtect;  // when critical
  DosError code = DosError::Ok;                            // otherwise

  static constexpr DosFailure Error(DosError error) { return {false, {}, error}; }
  static constexpr DosFailure Critical(CriticalCode critical) {
    return {true, critical, DosError::Ok};
  }
  bool Failed() const { return critical || code != DosError::Ok; }
  bool operator==(const DosFailure&) const = default;
};

// The DOS answer to a failed host call; err is a positive errno value.
DosFailure HostErrorAnswer(int err, HostContext context);

// The DOS error a request ends with when the critical error it raised was
// ignored: the extended error code of that critical error.
inline uint16_t IgnoredCriticalError(CriticalCode criticalCode) {
  return static_cast<uint16_t>(DosCode(DosError::WriteProtected) + DosCode(criticalCode));
}

}  // namespace dvx::platform
