#include "console/output.h"

#include <gtest/gtest.h>

#include "console/window.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/console_fixture.h"

namespace dvx {
namespace {
using testing::ConsoleTest;

TEST(PaletteTable, ColourAndMonochromeRowsByVideoMode) {
  const uint8_t colour[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8_t mono[16] = {0, 0, 0, 3, 3, 3, 0, 7, 0, 0, 0, 15, 15, 15, 15, 3};
  struct Case {
    uint8_t mode;
    bool mono;
  };
  const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, false},
                        {5, true}, {6, true},  {7, true}, {8, false}, {0x13, false}};
  for (const Case& c : cases) {
    platform::ResetVideoForTests();
    platform::SetVideoMode(c.mode);
    InitPalette();
    EXPECT_EQ(MonoDisplay(), c.mono) << int(c.mode);
    for (uint8_t i = 0; i < 16; ++i) {
      EXPECT_EQ(Palette(i), c.mono ? mono[i] : colour[i]) << int(c.mode) << " " << int(i);
    }
  }
  platform::ResetVideoForTests();
  InitPalette();
}

using LineOutput = ConsoleTest;

TEST_F(LineOutput, WriteAtWithoutLineBreakLeavesCursorAfterText) {
  WriteAt(3, 2, 14, 0, "Done", 0);
  WriteText(".", 1);
  EXPECT_EQ(Row(1, 0, 8), "  Done.  ");
  EXPECT_EQ(AttrAt(6, 1), 0x0E);  // same colours as the WriteAt
  EXPECT_EQ(CurrentRow(), 3);
  WriteText("next", 0);
  EXPECT_EQ(Row(2, 0, 4), "next ");
}

TEST_F(LineOutput, BlankAndCarriageReturnReturnToColumnOne) {
  WriteText("Vexilrestoring A.TXT", 0);
  WriteAt(1, CurrentRow(), 7, 0, " \r", 0);
  EXPECT_EQ(CurrentRow(), 1);
  WriteText("Task", 1);
  EXPECT_EQ(Row(0, 0, 20), "Tasklrestoring A.TXT ");
  EXPECT_EQ(AttrAt(0, 0), 0x07);
}

TEST_F(LineOutput, LineBreaksOnlyAndColoursStayForLaterText) {
  WriteAt(1, 1, 15, 0, "title", 2);
  WriteText("plain", 1);
  EXPECT_EQ(Row(2, 0, 4), "plain");
  EXPECT_EQ(AttrAt(0, 2), 0x0F);
  WriteText("", 3);
  EXPECT_EQ(CurrentRow(), 7);
}

TEST_F(LineOutput, MonochromeAttributes) {
  platform::SetVideoMode(7);
  InitPalette();
  WriteAt(1, 1, 15, 0, "w", 0);
  WriteAt(2, 1, 14, 0, "y", 0);
  WriteAt(3, 1, 7, 0, "g", 0);
  EXPECT_EQ(AttrAt(0, 0), 0x03);
  EXPECT_EQ(AttrAt(1, 0), 0x0F);
  EXPECT_EQ(AttrAt(2, 0), 0x07);
}

}  // namespace
}  // namespace dvx
