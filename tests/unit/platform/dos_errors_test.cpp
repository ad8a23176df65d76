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
    DosFailure answer;
  };
  using C = HostContext;
  const Case cases[] = {
      // A drive's own directory: unreadable is a data error, anything else a
      // drive that is not ready (an open door).
      {EIO, C::DriveRoot, DosFailure::Critical(CriticalCode::DataError)},
      {ENOENT, C::DriveRoot, DosFailure::Critical(CriticalCode::NotReady)},
      {ENOTDIR, C::DriveRoot, DosFailure::Critical(CriticalCode::NotReady)},
      {EACCES, C::DriveRoot, DosFailure::Critical(CriticalCode::NotReady)},
      // On the way to a name: what cannot be entered is a path not found.
      {ENOENT, C::Walk, DosFailure::Error(DosError::PathNotFound)},
      {ENOTDIR, C::Walk, DosFailure::Error(DosError::PathNotFound)},
      {EACCES, C::Walk, DosFailure::Error(DosError::PathNotFound)},
      {EPERM, C::Walk, DosFailure::Error(DosError::PathNotFound)},
      {EIO, C::Walk, DosFailure::Critical(CriticalCode::DataError)},
      {ENOMEM, C::Walk, DosFailure::Error(DosError::InsufficientMemory)},
      // The directory a search lists.
      {EIO, C::Listing, DosFailure::Critical(CriticalCode::DataError)},
      {EACCES, C::Listing, DosFailure::Error(DosError::PathNotFound)},
      {ENOENT, C::Listing, DosFailure::Error(DosError::PathNotFound)},
      // Reads and writes.
      {EIO, C::Read, DosFailure::Critical(CriticalCode::DataError)},
      {EIO, C::Write, DosFailure::Critical(CriticalCode::WriteFault)},
      {EROFS, C::Read, DosFailure::Error(DosError::AccessDenied)},
      {EROFS, C::Write, DosFailure::Critical(CriticalCode::WriteProtect)},
      {ENOMEDIUM, C::Read, DosFailure::Critical(CriticalCode::NotReady)},
      {ENOENT, C::Read, DosFailure::Error(DosError::FileNotFound)},
      {ENOSPC, C::Write, DosFailure::Error(DosError::DiskFull)},
      {EDQUOT, C::Write, DosFailure::Error(DosError::DiskFull)},
      {EFBIG, C::Write, DosFailure::Error(DosError::DiskFull)},
      {EEXIST, C::Write, DosFailure::Error(DosError::FileExists)},
      {EMFILE, C::Read, DosFailure::Error(DosError::TooManyOpenFiles)},
      {EBADF, C::Read, DosFailure::Error(DosError::InvalidHandle)},
      {EPROTO, C::Read, DosFailure::Error(DosError::GeneralFailure)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.err) + " context " +
                 std::to_string(static_cast<int>(c.context)));
    DosFailure f = HostErrorAnswer(c.err, c.context);
    EXPECT_TRUE(f.Failed());
    EXPECT_EQ(f, c.answer);
  }
}

}  // namespace
}  // namespace dvx::platform
