// The PC speaker on POSIX hosts: the speaker of a Linux virtual console, when
// the console lets us use it; elsewhere the time passes silently.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/speaker.h"

namespace dvx::platform {
namespace {
constexpr long kTimerClockHz = 1193181;

int consoleFd = -2;  // -2 not yet probed, -1 none

// The speaker of a Linux virtual console, if the console lets us use it.
int ConsoleFd() {
  if (consoleFd == -2) {
    consoleFd = -1;
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
      if (isatty(fd) != 0 && ioctl(fd, KIOCSOUND, 0) == 0) {
        consoleFd = fd;
        break;
      }
    }
  }
  return consoleFd;
}
}  // namespace

void SpeakerTone(uint16_t hz) {
  if (hz <= 18) return;  // below what the timer can make: silence
  int fd = ConsoleFd();
  if (fd >= 0) ioctl(fd, KIOCSOUND, static_cast<int>(kTimerClockHz / hz));
}

// Also called at process end from a signal handler: no probing there.
void SpeakerOff() {
  if (consoleFd >= 0) ioctl(consoleFd, KIOCSOUND, 0);
}

void DelayMs(uint16_t ms) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += static_cast<long>(ms) * 1'000'000;
  until.tv_sec += until.tv_nsec / 1'000'000'000;
  until.tv_nsec %= 1'000'000'000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace dvx::platform
