// Sound cues on the PC speaker. All cues are synchronous.
#pragma once

#include <cstdint>

namespace dvx {

void PlaySweep(uint16_t startHz, uint16_t endHz, uint16_t toneMs, int16_t stepHz,
               int16_t toneStepMs);
void Beep(uint16_t hz, uint16_t ms);

inline void CompletionCue() {
  PlaySweep(250, 500, 100, 250, 0);
}
inline void AbortCue() {
  PlaySweep(300, 100, 100, -100, 0);
}
inline void DiskCue() {
  PlaySweep(500, 250, 100, -250, 0);
}
inline void BlockTick() {
  Beep(1000, 3);
}
inline void WrongKeyBeep() {
  Beep(225, 30);
}

}  // namespace dvx
