#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/terminal/host_write.h"

namespace dvx::platform {
namespace {
// Standard output and error once their reader has gone (EPIPE: dvx ... |
// head): what would have gone there is dropped from then on.
std::atomic<bool> readerGone[3] = {};
}  // namespace

void WriteAll(int fd, const char* data, size_t size) {
  bool standard = fd >= 0 && fd < 3;
  if (standard && readerGone[fd].load()) return;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE && standard) readerGone[fd].store(true);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace dvx::platform
