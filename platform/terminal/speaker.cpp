#include "platform/terminal/speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal/screen_output.h"

namespace dvx::platform {
namespace {
constexpr long kTimerClockHz = 1193181;

std::vector<Tone>* testTrace = nullptr;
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

void AppendTraceLine(const char* path, uint16_t hz, uint16_t ms) {
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[32];
  int n = std::snprintf(line, sizeof line, "%u %u\n", static_cast<unsigned>(hz),
                        static_cast<unsigned>(ms));
  if (n > 0) (void)!write(fd, line, static_cast<size_t>(n));
  close(fd);
}
}  // namespace

void SetToneTraceForTests(std::vector<Tone>* trace) {
  testTrace = trace;
}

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

void PlayTone(uint16_t hz, uint16_t ms) {
  if (testTrace != nullptr) {
    testTrace->push_back(Tone{hz, ms});
    return;
  }
  static const char* tracePath = std::getenv("DVX_SOUND_TRACE");
  if (tracePath != nullptr && tracePath[0] != '\0') {
    AppendTraceLine(tracePath, hz, ms);
    return;
  }
  FlushScreen();  // the screen is up to date while the program waits
  SpeakerTone(hz);
  DelayMs(ms);
  SpeakerOff();
}

}  // namespace dvx::platform
