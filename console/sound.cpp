#include "console/sound.h"

#include "platform/terminal/speaker.h"

namespace dvx {

void PlaySweep(uint16_t startHz, uint16_t endHz, uint16_t toneMs, int16_t stepHz,
               int16_t toneStepMs) {
  // 16-bit arithmetic as the callers expect; a sweep ends only when it hits
  // endHz exactly.
  uint16_t hz = startHz;
  if (stepHz == 0) endHz = startHz;  // a sweep that cannot move is one tone, not an endless one
  uint16_t ms = toneMs;
  for (;;) {
    platform::PlayTone(hz, ms);
    if (hz == endHz) return;
    ms = static_cast<uint16_t>(ms + toneStepMs);
    hz = static_cast<uint16_t>(hz + stepHz);
  }
}

void Beep(uint16_t hz, uint16_t ms) {
  platform::PlayTone(hz, ms);
}

}  // namespace dvx
