#include "platform/terminal/speaker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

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

TEST(SoundCues, TraceFileGetsOneLinePerToneIncludingSilence) {
  char path[] = "/tmp/dvx_sound_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The trace file is read once per process; the real binary is the user of
  // it, so this test runs the cue through a child process.
  std::string command = std::string("DVX_SOUND_TRACE=") + path + " " + DVX_SCREEN_DEMO +
                        " --cues </dev/null >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "250 100\n500 100\n18 40\n225 30\n");
  unlink(path);
}

TEST(SoundCues, SilentWaitTakesItsTime) {
  auto start = std::chrono::steady_clock::now();
  platform::PlayTone(18, 20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace dvx
