#include "platform/dos_host/dos_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dvx::platform {
namespace {

// The same host error gives different DOS answers by what the call was doing.
TEST(HostErrorAnswer, DependsOnTheContext) {
  struct Case {
    int err;
    HostContext context;
    bool critical;
    uint16_t codeOrCritical;  // the DOS code, or the critical-error code
  };
  using C = HostContext;
  const Case cases[] = {
      // A drive's own directory: unreadable is a data error, anything else a
      // drive that is not ready (an open door).
      {EIO, C::DriveRoot, true, kCriticalDataError},
      {ENOENT, C::DriveRoot, true, kCriticalNotReady},
      {ENOTDIR, C::DriveRoot, true, kCriticalNotReady},
      {EACCES, C::DriveRoot, true, kCriticalNotReady},
      // On the way to a name: what cannot be entered is a path not found.
      {ENOENT, C::Walk, false, kDosPathNotFound},
      {ENOTDIR, C::Walk, false, kDosPathNotFound},
      {EACCES, C::Walk, false, kDosPathNotFound},
      {EPERM, C::Walk, false, kDosPathNotFound},
      {EIO, C::Walk, true, kCriticalDataError},
      {ENOMEM, C::Walk, false, kDosInsufficientMemory},
      // The directory a search lists.
      {EIO, C::Listing, true, kCriticalDataError},
      {EACCES, C::Listing, false, kDosPathNotFound},
      {ENOENT, C::Listing, false, kDosPathNotFound},
      // Reads and writes.
      {EIO, C::Read, true, kCriticalDataError},
      {EIO, C::Write, true, kCriticalWriteFault},
      {EROFS, C::Read, false, kDosAccessDenied},
      {EROFS, C::Write, true, kCriticalWriteProtect},
      {ENOMEDIUM, C::Read, true, kCriticalNotReady},
      {ENOENT, C::Read, false, kDosFileNotFound},
      {ENOSPC, C::Write, false, kDosDiskFull},
      {EDQUOT, C::Write, false, kDosDiskFull},
      {EFBIG, C::Write, false, kDosDiskFull},
      {EEXIST, C::Write, false, kDosFileExists},
      {EMFILE, C::Read, false, kDosTooManyOpenFiles},
      {EBADF, C::Read, false, kDosInvalidHandle},
      {EPROTO, C::Read, false, kDosGeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.err) + " context " +
                 std::to_string(static_cast<int>(c.context)));
    DosFailure f = HostErrorAnswer(c.err, c.context);
    EXPECT_TRUE(f.Failed());
    EXPECT_EQ(f.critical, c.critical);
    EXPECT_EQ(c.critical ? f.criticalCode : f.code, c.codeOrCritical);
  }
}

}  // namespace
}  // namespace dvx::platform
