// The end of the process on POSIX hosts.
#include <unistd.h>

#include <cerrno>

#include "platform/process/process_host.h"

namespace dvx::platform {

void WritePendingBytes(int fd, const uint8_t* bytes, uint64_t offset, uint32_t length) {
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return;
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<uint32_t>(n);
  }
}

void EndProcessNow(int code) {
  _exit(code);
}

}  // namespace dvx::platform
