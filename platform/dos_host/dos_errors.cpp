#include "platform/dos_host/dos_errors.h"

#include "platform/text/errno_codes.h"

namespace dvx::platform {
namespace {

DosFailure Classify(int err, HostContext op) {
  switch (err) {
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return DosFailure::Critical(CriticalCode::NotReady);
    case EROFS:
      return op == HostContext::Read ? DosFailure::Error(DosError::AccessDenied)
                                     : DosFailure::Critical(CriticalCode::WriteProtect);
    case EIO:
      return DosFailure::Critical(op == HostContext::Write ? CriticalCode::WriteFault
                                                           : CriticalCode::DataError);
    case ENOENT:
      return DosFailure::Error(DosError::FileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosFailure::Error(DosError::PathNotFound);
    case EMFILE:
    case ENFILE:
      return DosFailure::Error(DosError::TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EBUSY:
      return DosFailure::Error(DosError::AccessDenied);
    case EBADF:
      return DosFailure::Error(DosError::InvalidHandle);
    case ENOMEM:
      return DosFailure::Error(DosError::InsufficientMemory);
    case EEXIST:
    case ENOTEMPTY:
      return DosFailure::Error(DosError::FileExists);
    case EXDEV:
      return DosFailure::Error(DosError::NotSameDevice);
    case ETXTBSY:
      return DosFailure::Error(DosError::SharingViolation);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosFailure::Error(DosError::DiskFull);
    default:
      return DosFailure::Error(DosError::GeneralFailure);
  }
}

}  // namespace

DosFailure HostErrorAnswer(int err, HostContext context) {
  if (err == EMEDIUMTYPE) return DosFailure::Critical(CriticalCode::UnknownMedia);
  switch (context) {
    case HostContext::DriveRoot:
      // The medium is there but unreadable, or it is not there at all.
      return err == EIO ? DosFailure::Critical(CriticalCode::DataError)
                        : DosFailure::Critical(CriticalCode::NotReady);
    case HostContext::Walk:
      if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM) {
        return DosFailure::Error(DosError::PathNotFound);
      }
      return Classify(err, HostContext::Read);
    case HostContext::Listing:
      return err == EIO ? DosFailure::Critical(CriticalCode::DataError)
                        : DosFailure::Error(DosError::PathNotFound);
    case HostContext::Read:
    case HostContext::Write:
      break;
  }
  return Classify(err, context);
}

}  // namespace dvx::platform
