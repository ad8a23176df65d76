#include "console/window.h"

#include <gtest/gtest.h>

#include "console/output.h"
#include "dos/fault.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/console_fixture.h"

namespace dvx {
namespace {
using testing::ConsoleTest;
using testing::FaultRaised;

WindowDef Framed(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  WindowDef def;
  def.x1 = x1;
  def.y1 = y1;
  def.x2 = x2;
  def.y2 = y2;
  def.foreground = 15;
  def.background = 1;
  def.frameOn = true;
  const char frame[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', '\0'};
  std::copy(frame, frame + 9, def.frame);
  def.frameForeground = 14;
  def.frameBackground = 4;
  return def;
}

using WindowLayer = ConsoleTest;

TEST_F(WindowLayer, ScreenWindowKeepsStartScreenAndCursor) {
  platform::ResetVideoForTests();
  platform::VideoCell(0, 0) = platform::Cell{'C', 0x07};
  platform::VideoCell(1, 0) = platform::Cell{'>', 0x07};
  platform::HardwareCursor() = platform::CursorState{2, 0, true};
  InitScreenWindow();
  WriteString("dvx");
  EXPECT_EQ(Row(0, 0, 5), "C>dvx ");
  EXPECT_EQ(CurrentWindow(), ScreenWindow());
  EXPECT_EQ(TopWindow(), ScreenWindow());
}

TEST_F(WindowLayer, MoveCursorIsLimitedToTheInnerArea) {
  struct Case {
    uint16_t column, row;
    int x, y;  // absolute cell written
  };
  const Case screenCases[] = {
      {0, 0, 0, 0}, {1, 1, 0, 0}, {80, 25, 79, 24}, {81, 26, 79, 24}, {65535, 3, 79, 2},
  };
  for (const Case& c : screenCases) {
    MoveCursor(c.column, c.row);
    WriteInPlace(c.column, c.row, "#", 1);
    EXPECT_EQ(CharAt(c.x, c.y), '#') << c.column << "," << c.row;
  }
  // A framed window from columns 10..20 and rows 5..9: inner 11..19, 6..8.
  OpenWindow(Framed(10, 5, 20, 9));
  const Case framedCases[] = {{0, 0, 11, 6}, {9, 3, 19, 8}, {10, 4, 19, 8}, {200, 1, 19, 6}};
  for (const Case& c : framedCases) {
    MoveCursor(c.column, c.row);
    WriteString("*");
    EXPECT_EQ(CharAt(c.x, c.y), '*') << c.column << "," << c.row;
    EXPECT_EQ(CurrentRow(), c.y - 5);
  }
}

TEST_F(WindowLayer, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  SetForeground(2);
  SetBackground(3);
  MoveCursor(81, 1);  // beyond the edge: column 80, the rest on the next line
  WriteString("AB");
  EXPECT_EQ(CharAt(79, 0), 'A');
  EXPECT_EQ(CharAt(0, 1), 'B');
  EXPECT_EQ(CurrentRow(), 2);

  MoveCursor(1, 25);
  WriteString("bottom");
  SetBackground(5);
  NewLine();
  EXPECT_EQ(Row(23, 0, 6), "bottom ");
  EXPECT_EQ(Row(0, 0, 1), "B ");  // everything moved up one line
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(AttrAt(0, 24), 0x52);  // blank in the colours last set
  EXPECT_EQ(CurrentRow(), 25);
}

TEST_F(WindowLayer, WritingTheLastColumnWrapsAtOnce) {
  MoveCursor(1, 1);
  WriteString(std::string(80, 'x'));
  EXPECT_EQ(CurrentRow(), 2);
  EXPECT_EQ(CurrentColumn(), 1);
}

TEST_F(WindowLayer, WindowWithoutWrapDropsTheRestOfTheLine) {
  OpenWindow(Framed(0, 0, 6, 4));  // inner width 5
  WriteString("abcdefg\rZ\nQ");
  EXPECT_EQ(Row(1, 1, 5), "Zbcde");
  EXPECT_EQ(Row(2, 1, 5), " Q   ");  // a line feed keeps the column
}

TEST_F(WindowLayer, TextStopsAtNulOrTakesTheWholeArray) {
  const char full[3] = {'x', 'y', 'z'};
  WriteString(std::string_view(full, 3));
  WriteString(std::string_view("ab\0cd", 5));
  EXPECT_EQ(Row(0, 0, 5), "xyzab ");
}

TEST_F(WindowLayer, CarriageReturnAndLineFeedAreSeparate) {
  WriteString("abc\ndef\rX");
  EXPECT_EQ(Row(0, 0, 3), "abc ");
  EXPECT_EQ(Row(1, 0, 6), "X  def ");
}

TEST_F(WindowLayer, WriteInPlaceCutsAtTheEdgeAndLeavesTheCursor) {
  OpenWindow(Framed(10, 5, 20, 9));  // inner width 9
  MoveCursor(2, 2);
  WriteInPlace(7, 3, "longer text", 11);
  EXPECT_EQ(Row(8, 10, 20), "d      lone");
  WriteInPlace(1, 1, "count", 2);
  EXPECT_EQ(Row(6, 11, 14), "co  ");
  WriteString("!");
  EXPECT_EQ(CharAt(12, 7), '!');
}

TEST_F(WindowLayer, FrameIsDrawnInFrameColoursAndRaisedToTheMinimum) {
  OpenWindow(Framed(70, 22, 70, 22));  // raised to 3 x 3
  EXPECT_EQ(Row(22, 70, 72), "abc");
  EXPECT_EQ(Row(23, 70, 72), "d e");
  EXPECT_EQ(Row(24, 70, 72), "fgh");
  EXPECT_EQ(AttrAt(70, 22), 0x4E);
  EXPECT_EQ(AttrAt(71, 23), 0x1F);

  OpenWindow(Framed(75, 0, 200, 3));  // right edge limited to 79
  EXPECT_EQ(Row(0, 75, 79), "abbbc");
}

TEST_F(WindowLayer, TitlesAtEveryPlacement) {
  struct Case {
    TitlePlacement placement;
    std::string_view title;
    int row;
    std::string edge;  // outer columns 0..11 of the edge row
  };
  const Case cases[] = {
      {TitlePlacement::TopLeft, "Ti", 0, "aTibbbbbbbbc"},
      {TitlePlacement::TopCentre, "Ti", 0, "abbbbTibbbbc"},
      {TitlePlacement::TopCentre, "Tit", 0, "abbbTitbbbbc"},
      {TitlePlacement::TopRight, "Ti", 0, "abbbbbbbbTic"},
      {TitlePlacement::BottomLeft, "Ti", 3, "fTiggggggggh"},
      {TitlePlacement::BottomCentre, "Ti", 3, "fggggTiggggh"},
      {TitlePlacement::BottomRight, "Ti", 3, "fggggggggTih"},
      {TitlePlacement::None, "Ti", 0, "abbbbbbbbbbc"},
      {TitlePlacement::TopCentre, "", 0, "abbbbbbbbbbc"},
      {TitlePlacement::TopLeft, "a title much too long", 0, "aa title muc"},
  };
  for (const Case& c : cases) {
    WindowHandle w = OpenWindow(Framed(0, 0, 11, 3));  // inner width 10
    SetWindowTitle(w, c.title, c.placement);
    EXPECT_EQ(Row(c.row, 0, 11), c.edge.substr(0, 12)) << int(c.placement) << " " << c.title;
    EXPECT_EQ(AttrAt(5, c.row), 0x4E);
    CloseWindow(w);
  }
}

TEST_F(WindowLayer, ClosingGivesBackExactlyTheCoveredCells) {
  FillPattern();
  InitScreenWindow();
  const std::vector<platform::Cell> before = Snapshot();
  struct Case {
    uint16_t x1, y1, x2, y2;
    bool frame;
  };
  const Case cases[] = {{23, 10, 60, 13, true},
                        {0, 0, 79, 24, true},
                        {0, 0, 79, 24, false},
                        {77, 22, 90, 30, true},
                        {5, 5, 5, 5, false}};
  for (const Case& c : cases) {
    WindowDef def = Framed(c.x1, c.y1, c.x2, c.y2);
    def.frameOn = c.frame;
    WindowHandle w = OpenWindow(def);
    WriteString("some text that wraps or not\r\n");
    ASSERT_NE(Snapshot(), before);
    CloseWindow(w);
    EXPECT_EQ(w, kNoWindow);
    EXPECT_EQ(Snapshot(), before) << c.x1 << "," << c.y1;
    EXPECT_EQ(CurrentWindow(), ScreenWindow());
  }
}

TEST_F(WindowLayer, StackedWindowsShowTheTopmostAndCloseInAnyOrder) {
  FillPattern();
  InitScreenWindow();
  const std::vector<platform::Cell> before = Snapshot();
  WindowHandle lower = OpenWindow(Framed(10, 5, 30, 12));
  WindowHandle upper = OpenWindow(Framed(20, 8, 40, 15));
  UseWindow(lower);
  MoveCursor(10, 4);  // absolute (20, 9): under the upper window
  WriteString("L");
  EXPECT_EQ(CharAt(20, 9), 'd');  // the upper window's left side stays in front
  CloseWindow(upper);
  EXPECT_EQ(CharAt(20, 9), 'L');
  EXPECT_EQ(CurrentWindow(), lower);  // it was current already
  PutOnTop(ScreenWindow());
  EXPECT_EQ(Snapshot(), before);
  PutOnTop(lower);
  EXPECT_EQ(CharAt(20, 9), 'L');
  CloseWindow(lower);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(CurrentWindow(), ScreenWindow());
}

TEST_F(WindowLayer, HiddenWindowIsCurrentButNotShown) {
  WindowDef def = Framed(0, 0, 10, 5);
  def.hidden = true;
  WindowHandle w = OpenWindow(def);
  WriteString("unseen");
  EXPECT_EQ(CurrentWindow(), w);
  EXPECT_EQ(TopWindow(), ScreenWindow());
  EXPECT_EQ(Row(0, 0, 3), "    ");
  PutOnTop(w);
  EXPECT_EQ(Row(1, 1, 6), "unseen");
}

TEST_F(WindowLayer, HardwareCursorFollowsTheRule) {
  MoveCursor(30, 11);  // (29, 10)
  const platform::CursorState& hw = platform::HardwareCursor();
  EXPECT_TRUE(hw.visible);
  EXPECT_EQ(hw.column, 29);
  EXPECT_EQ(hw.row, 10);

  WindowHandle away = OpenWindow(Framed(0, 0, 10, 4));  // no CursorOn, elsewhere
  EXPECT_TRUE(hw.visible);
  EXPECT_EQ(hw.column, 29);
  WindowHandle over = OpenWindow(Framed(20, 8, 40, 12));  // covers the cursor cell
  EXPECT_FALSE(hw.visible);
  CloseWindow(over);
  EXPECT_TRUE(hw.visible);

  WindowDef withCursor = Framed(50, 15, 70, 20);
  withCursor.cursorOn = true;
  OpenWindow(withCursor);
  MoveCursor(2, 3);
  EXPECT_TRUE(hw.visible);
  EXPECT_EQ(hw.column, 52);
  EXPECT_EQ(hw.row, 18);
  CloseWindow(away);
}

TEST_F(WindowLayer, InvalidHandleIsAFault) {
  WindowHandle w = OpenWindow(Framed(0, 0, 10, 4));
  WindowHandle stale = w;
  CloseWindow(w);
  for (WindowHandle bad : {stale, WindowHandle{0}, WindowHandle{-7}, WindowHandle{12345}}) {
    try {
      UseWindow(bad);
      ADD_FAILURE() << "no fault for " << bad;
    } catch (const FaultRaised& f) {
      EXPECT_EQ(f.number, FaultCode(FaultNumber::InvalidWindow));
      EXPECT_EQ(f.text, "Invalid Window");
    }
  }
}

TEST_F(WindowLayer, RunningOutOfWindowsIsAFaultButTheReservedSlotStays) {
  std::vector<WindowHandle> open;
  try {
    for (int i = 0; i < 100; ++i) open.push_back(OpenWindow(Framed(0, 0, 10, 4)));
    FAIL() << "no fault";
  } catch (const FaultRaised& f) {
    EXPECT_EQ(f.number, FaultCode(FaultNumber::OutOfMemory));
    EXPECT_EQ(f.text, "FarAllocate : Out Of Memory");
  }
  EXPECT_GE(open.size(), 8u);
  WindowHandle reserved = OpenReservedWindow(Framed(20, 10, 40, 12));
  EXPECT_EQ(TopWindow(), reserved);
  CloseWindow(reserved);
  WindowHandle again = OpenReservedWindow(Framed(20, 10, 40, 12));
  EXPECT_NE(again, kNoWindow);
}

TEST_F(WindowLayer, DialogLeavesScreenWindowCursorAndColours) {
  WriteAt(5, 3, 14, 0, "abc", 0);
  WindowHandle w = OpenWindow(Framed(0, 0, 20, 6));
  SetForeground(9);
  WriteString("inside");
  CloseWindow(w);
  WriteText("def", 0);
  EXPECT_EQ(Row(2, 4, 9), "abcdef");
  EXPECT_EQ(AttrAt(9, 2), 0x0E);
}

TEST_F(WindowLayer, TeletypeGoesThroughTheScreenWindow) {
  WriteText("closing line", 1);
  WindowHandle w = OpenWindow(Framed(0, 0, 20, 6));
  platform::BiosTeletype("Dos Re-entered\r\n");
  CloseWindow(w);
  EXPECT_EQ(Row(1, 0, 14), "Dos Re-entered ");
  EXPECT_EQ(CurrentRow(), 3);
}

}  // namespace
}  // namespace dvx
