#include "session/help.h"

#include <gtest/gtest.h>

#include "console/output.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/run_fixture.h"

namespace dvx {
namespace {

TEST(Help, BoxLinesAreSixtyEightWide) {
  for (bool notices : {true, false}) {
    auto lines = HelpLines(notices);
    EXPECT_EQ(lines.size(), notices ? 20u : 16u);
    for (const auto& line : lines) EXPECT_EQ(line.size(), 68u) << line;
  }
}

TEST(Help, FixedLinesCharacterForCharacter) {
  auto lines = HelpLines(true);
  const std::string eq28(28, '\xCD');
  EXPECT_EQ(lines[0], "\xC9" + eq28 + " DVX Help " + eq28 + "\xBB");
  EXPECT_EQ(lines[1],
            "\xBA Enter DVX <Source> <Path> </L{+}/B/S/N/M>" + std::string(24, ' ') + "\xBA");
  EXPECT_EQ(lines[6],
            "\xBA DVX will use \"VX\" as the default filename." + std::string(23, ' ') + "\xBA");
  EXPECT_EQ(lines[7], "\xCC" + eq28 + " Options " + std::string(29, '\xCD') + "\xB9");
  EXPECT_EQ(lines[10], "\xBA" + std::string(10, ' ') +
                           "<L+> forces a pause to succeed each screen-full of info.\xBA");
  EXPECT_EQ(lines[15], "\xBA" + std::string(66, ' ') + "\xBA");
  EXPECT_EQ(lines[17].substr(0, 18), "\xBA" + std::string(17, ' '));
  EXPECT_EQ(lines[19], "\xC8" + std::string(14, '\xCD') + " Comments and suggestions appreciated " +
                           std::string(14, '\xCD') + "\xBC");
  EXPECT_EQ(HelpLines(false)[15], "\xC8" + std::string(66, '\xCD') + "\xBC");
}

// The banner and the help box as the whole program draws them: which rows,
// which colours, and the cue.
class HelpOnScreen : public testing::RunInProcess {
 protected:
  static uint8_t Colours(uint8_t foreground, uint8_t background) {
    return static_cast<uint8_t>(Palette(background) << 4 | Palette(foreground));
  }
  // The attribute of a row's cells from column 0 up to `width`; 0xFF when they differ.
  static uint8_t RowColours(int row, int width) {
    uint8_t attr = platform::VideoCell(0, row).attr;
    for (int col = 1; col < width; ++col) {
      if (platform::VideoCell(col, row).attr != attr) return 0xFF;
    }
    return attr;
  }
};

TEST_F(HelpOnScreen, BannerThenTheBoxInYellowAndTheRisingCue) {
  struct Case {
    const char* tail;
    const char* keys;
    std::vector<std::string> banner;
    bool notices;
    int exitCode;
  };
  const std::string title = "Vexilrestore Ver. 1.01 -- Super file devexil/restore.";
  const std::string hint = "Hit <escape> to exit at any time. DVX<return> gets you help.";
  const Case cases[] = {
      {"", "", {title, kNoticeLine, hint}, true, 0},
      // A declined destination under /N: the plain bottom line, no notices.
      {"A: C:\\NEW /N", "n", {title, hint}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    Keys().TypeLater(c.keys);
    const size_t tonesBefore = Tones().size();
    EXPECT_EQ(Run(c.tail), c.exitCode);
    testing::Screen screen = ScreenNow();
    const int top = static_cast<int>(c.banner.size());
    for (int row = 0; row < top; ++row) {
      EXPECT_EQ(screen[row], c.banner[row]);
      EXPECT_EQ(RowColours(row, static_cast<int>(c.banner[row].size())), Colours(15, 0));
    }
    const std::vector<std::string> box = HelpLines(c.notices);
    for (size_t i = 0; i < box.size(); ++i) {
      const int row = top + static_cast<int>(i);
      EXPECT_EQ(screen[row], box[i]) << row;
      EXPECT_EQ(RowColours(row, 68), Colours(14, 0)) << row;
    }
    // No closing line: the row below the box holds only the blank Terminate
    // writes in the closing colours.
    const int below = top + static_cast<int>(box.size());
    EXPECT_EQ(screen[below], "");
    EXPECT_EQ(platform::VideoCell(0, below).attr, Colours(7, 0));
    std::vector<platform::Tone> cue(Tones().begin() + static_cast<std::ptrdiff_t>(tonesBefore),
                                    Tones().end());
    EXPECT_EQ(cue, (std::vector<platform::Tone>{{250, 100}, {500, 100}}));
  }
}

}  // namespace
}  // namespace dvx
