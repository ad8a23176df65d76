// The PC speaker on Windows: Beep(frequency, duration). Beep plays for a
// duration where the speaker is turned on and off, so the tone set by
// SpeakerTone sounds through the next DelayMs. Every tone takes its exact
// time even where Beep returns at once (no sound device, Wine).
#include <windows.h>

#include "platform/terminal/speaker.h"

namespace dvx::platform {
namespace {
uint16_t toneHz = 0;  // the speaker's tone, 0 when off

int64_t NowMs() {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return counter.QuadPart * 1000 / frequency.QuadPart;
}
}  // namespace

void SpeakerTone(uint16_t hz) {
  toneHz = hz > 18 ? hz : 0;  // below what the timer can make: silence
}

void SpeakerOff() {
  toneHz = 0;
}

void DelayMs(uint16_t ms) {
  int64_t until = NowMs() + ms;
  if (toneHz != 0 && ms > 0) Beep(toneHz, ms);
  for (int64_t left = until - NowMs(); left > 0; left = until - NowMs()) {
    Sleep(static_cast<DWORD>(left));
  }
}

}  // namespace dvx::platform
