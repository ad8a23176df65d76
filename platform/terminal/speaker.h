// The PC speaker. Every tone takes its exact time, heard or not: on a Linux
// virtual console that allows it the tone is played through the console's
// speaker, elsewhere the time passes silently. A frequency of 18 Hz or less
// is a silent wait. With DVX_SOUND_TRACE=<file> each tone is appended to the
// file as "<hz> <ms>" and the waits are skipped, so tests run fast.
#pragma once

#include <cstdint>
#include <vector>

namespace dvx::platform {

struct Tone {
  uint16_t hz = 0;
  uint16_t ms = 0;
  bool operator==(const Tone&) const = default;
};

// One tone, synchronous: speaker on at hz, wait ms, speaker off.
void PlayTone(uint16_t hz, uint16_t ms);

void SpeakerTone(uint16_t hz);
void SpeakerOff();
void DelayMs(uint16_t ms);

// Tests: tones are collected here instead of played (nullptr: play again).
void SetToneTraceForTests(std::vector<Tone>* trace);

}  // namespace dvx::platform
