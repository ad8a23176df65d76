#include "platform/dos_host/dos_errors.h"

#include <cerrno>

namespace dvx::platform {
namespace {

DosFailure Critical(uint8_t code) {
  return DosFailure{true, code, 0};
}
DosFailure Code(uint16_t code) {
  return DosFailure{false, 0, code};
}

DosFailure Classify(int err, HostContext op) {
  switch (err) {
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return Critical(kCriticalNotReady);
    case EROFS:
      return op == HostContext::Read ? Code(kDosAccessDenied) : Critical(kCriticalWriteProtect);
    case EIO:
      return Critical(op == HostContext::Write ? kCriticalWriteFault : kCriticalDataError);
    case ENOENT:
      return Code(kDosFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
      return Code(kDosPathNotFound);
    case EMFILE:
    case ENFILE:
      return Code(kDosTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EBUSY:
      return Code(kDosAccessDenied);
    case EBADF:
      return Code(kDosInvalidHandle);
    case ENOMEM:
      return Code(kDosInsufficientMemory);
    case EEXIST:
    case ENOTEMPTY:
      return Code(kDosFileExists);
    case EXDEV:
      return Code(kDosNotSameDevice);
    case ETXTBSY:
      return Code(kDosSharingViolation);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Code(kDosDiskFull);
    default:
      return Code(kDosGeneralFailure);
  }
}

}  // namespace

DosFailure HostErrorAnswer(int err, HostContext context) {
  if (err == EMEDIUMTYPE) return Critical(kCriticalUnknownMedia);
  switch (context) {
    case HostContext::DriveRoot:
      // The medium is there but unreadable, or it is not there at all.
      return err == EIO ? Critical(kCriticalDataError) : Critical(kCriticalNotReady);
    case HostContext::Walk:
      if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM) {
        return Code(kDosPathNotFound);
      }
      return Classify(err, HostContext::Read);
    case HostContext::Listing:
      return err == EIO ? Critical(kCriticalDataError) : Code(kDosPathNotFound);
    case HostContext::Read:
    case HostContext::Write:
      break;
  }
  return Classify(err, context);
}

}  // namespace dvx::platform
