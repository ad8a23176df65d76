#include "platform/terminal/speaker.h"

#include <gtest/gtest.h>

#include <chrono>

#include "console/sound.h"

namespace dvx {
namespace {
using platform::Tone;

TEST(SoundCues, EachCuePlaysItsTones) {
  struct Case {
    const char* name;
    void (*cue)();
    std::vector<Tone> tones;
  };
  const Case cases[] = {
      {"completion", CompletionCue, {{250, 100}, {500, 100}}},
      {"abort", AbortCue, {{300, 100}, {200, 100}, {100, 100}}},
      {"disk", DiskCue, {{500, 100}, {250, 100}}},
      {"tick", BlockTick, {{1000, 3}}},
      {"wrong key", WrongKeyBeep, {{225, 30}}},
  };
  for (const Case& c : cases) {
    std::vector<Tone> trace;
    platform::SetToneTraceForTests(&trace);
    c.cue();
    platform::SetToneTraceForTests(nullptr);
    EXPECT_EQ(trace, c.tones) << c.name;
  }
}

TEST(SoundCues, SweepStepsTheToneLengthAndStopsOnTheEnd) {
  std::vector<Tone> trace;
  platform::SetToneTraceForTests(&trace);
  PlaySweep(10, 30, 5, 10, 2);
  PlaySweep(400, 400, 1, 0, 0);  // cannot move: a single tone
  platform::SetToneTraceForTests(nullptr);
  EXPECT_EQ(trace, (std::vector<Tone>{{10, 5}, {20, 7}, {30, 9}, {400, 1}}));
}

TEST(SoundCues, SilentWaitTakesItsTime) {
  auto start = std::chrono::steady_clock::now();
  platform::PlayTone(18, 20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace dvx
