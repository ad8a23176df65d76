// The sound trace file: DVX_SOUND_TRACE names it, and every tone, silence
// included, is one line "Hz ms". The file is read once per process; the real
// binary is the user of it, so the cues run in a child process.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace dvx {
namespace {

TEST(SoundCues, TraceFileGetsOneLinePerToneIncludingSilence) {
  testing::TempDir dir;
  const std::string trace = dir / "tones";
  const testing::ShellOutput run =
      testing::RunShell("DVX_SOUND_TRACE=" + testing::ShellQuote(trace) + " " + DVX_SCREEN_DEMO +
                        " --cues </dev/null >/dev/null");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(testing::ReadFile(trace), "250 100\n500 100\n18 40\n225 30\n");
}

}  // namespace
}  // namespace dvx
