// The file and block-device source on POSIX hosts: an image file or a
// floppy drive's device node, opened read-only on first need.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/media/media_source.h"

namespace dvx::platform {

namespace {

constexpr uint64_t kFirstSectorBytes = 512;

}  // namespace

FileMediaSource::~FileMediaSource() {
  Release();
}

MediaStatus FileMediaSource::Open() {
  if (fd_ >= 0) return MediaStatus::Ok;
  int fd;
  do {
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return MediaStatus::NotReady;  // missing, unreadable or no medium

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return MediaStatus::NotReady;
  }
  uint64_t size = 0;
  if (S_ISREG(st.st_mode)) {
    size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end <= 0) {  // a removable drive without a medium reports no size
      ::close(fd);
      return MediaStatus::NotReady;
    }
    size = static_cast<uint64_t>(end);
  } else {
    ::close(fd);
    return MediaStatus::UnknownMedia;
  }
  fd_ = fd;
  sizeBytes_ = size;
  device_ = S_ISBLK(st.st_mode);
  return MediaStatus::Ok;
}

MediaStatus FileMediaSource::Size(uint64_t& bytes) {
  bytes = 0;
  MediaStatus status = Open();
  if (status == MediaStatus::Ok) bytes = sizeBytes_;
  return status;
}

MediaStatus FileMediaSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  MediaStatus status = Open();
  if (status != MediaStatus::Ok) return status;
  if (offset > sizeBytes_ || out.size() > sizeBytes_ - offset) return MediaStatus::DataError;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = MediaStatusFromErrno(errno, offset + done < kFirstSectorBytes);
      // A drive that lost its medium is opened afresh on the next request,
      // so that a disk put in before R is read.
      if (status == MediaStatus::NotReady) Release();
      return status;
    }
    if (n == 0) return MediaStatus::DataError;  // the image shrank under us
    done += static_cast<size_t>(n);
  }
  return MediaStatus::Ok;
}

void FileMediaSource::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sizeBytes_ = 0;
}

}  // namespace dvx::platform
