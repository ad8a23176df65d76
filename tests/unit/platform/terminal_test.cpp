#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/screen_output.h"
#include "platform/terminal/video.h"

namespace dvx::platform {
namespace {

std::string Render(const std::vector<Cell>& shown, const std::vector<Cell>& next,
                   CursorState cursor, bool mono, bool full) {
  std::string out(kRenderCapacity, '\0');
  out.resize(RenderScreen(shown.data(), next.data(), cursor, mono, full, out.data()));
  return out;
}

TEST(TerminalColours, FromTermAndColorTerm) {
  struct Case {
    const char* term;
    const char* colorTerm;
    int colours;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0},       {"dumb", nullptr, 0},
      {"xterm", nullptr, 8},       {"xterm-256color", nullptr, 256},
      {"linux", nullptr, 8},       {"vt100", nullptr, 2},
      {"vt220", nullptr, 2},       {"xterm-mono", nullptr, 2},
      {"vt100", "truecolor", 256}, {"screen-16color", nullptr, 16},
      {"tmux-256color", "", 256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalColours(c.term, c.colorTerm), c.colours)
        << (c.term ? c.term : "(none)") << " " << (c.colorTerm ? c.colorTerm : "(none)");
  }
}

TEST(RenderScreen, DrawsOnlyChangedCellsInTheirColours) {
  std::vector<Cell> shown(kScreenCells);
  std::vector<Cell> next = shown;
  next[5 * kScreenColumns + 10] = Cell{'A', 0x1E};  // yellow on blue
  next[5 * kScreenColumns + 11] = Cell{'B', 0x1E};
  next[24 * kScreenColumns + 79] = Cell{0xDB, 0x0C};  // full block, light red
  std::string out = Render(shown, next, CursorState{3, 4, true}, false, false);
  EXPECT_EQ(out,
            "\x1b[?25l"
            "\x1b[6;11H\x1b[0;93;44mAB"
            "\x1b[25;80H\x1b[0;91;40m\xe2\x96\x88"
            "\x1b[5;4H\x1b[?25h");
}

// A terminal of 24 rows: rows 1 to 24 of the screen drawn at its rows 1 to
// 24; a change in row 0 is not drawn, and a cursor outside is hidden.
TEST(RenderScreen, APartOfTheRowsAtTheTopOfTheTerminal) {
  std::vector<Cell> shown(kScreenCells);
  std::vector<Cell> next = shown;
  next[0] = Cell{'T', 0x07};
  next[1 * kScreenColumns + 2] = Cell{'A', 0x07};
  next[24 * kScreenColumns + 79] = Cell{'Z', 0x07};
  std::string out(kRenderCapacity, '\0');
  out.resize(RenderScreen(shown.data(), next.data(), CursorState{5, 24, true}, false, false,
                          out.data(), 1, 24));
  EXPECT_EQ(out,
            "\x1b[?25l"
            "\x1b[1;3H\x1b[0;37;40mA"
            "\x1b[24;80HZ"
            "\x1b[24;6H\x1b[?25h");
  out.assign(kRenderCapacity, '\0');
  out.resize(RenderScreen(shown.data(), shown.data(), CursorState{5, 0, true}, false, false,
                          out.data(), 1, 24));
  EXPECT_EQ(out, "\x1b[?25l\x1b[24;6H");
}

TEST(ViewTop, FollowsTheCursorAndANewBoxMovingAsLittleAsItTakes) {
  struct Case {
    int currentTop, cursorRow, boxTop, boxBottom;
    int top;
  };
  const Case cases[] = {
      {0, 5, -1, -1, 0},   // all in view: stays
      {0, 24, -1, -1, 1},  // output reached the last row
      {1, 12, -1, -1, 1},  // stays where it went
      {1, 0, -1, -1, 0},   // the cursor went home
      {0, 5, 20, 24, 1},   // a box at the bottom comes into view
      {1, 3, 0, 4, 0},     // a box at the top too
      {1, 24, 0, 4, 1},    // the cursor before a box that cannot fit with it
      {7, 5, -1, -1, 1},   // never beyond the last part
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewTopFor(c.currentTop, 24, c.cursorRow, c.boxTop, c.boxBottom), c.top)
        << c.currentTop << " " << c.cursorRow << " " << c.boxTop << "-" << c.boxBottom;
  }
  EXPECT_EQ(ViewTopFor(0, 25, 24, 0, 24), 0);  // a whole screen never moves
}

TEST(RenderScreen, HiddenCursorAndNothingChanged) {
  std::vector<Cell> cells(kScreenCells);
  EXPECT_EQ(Render(cells, cells, CursorState{0, 0, false}, false, false), "\x1b[?25l\x1b[1;1H");
}

TEST(RenderScreen, FullRedrawCoversEveryCell) {
  std::vector<Cell> cells(kScreenCells);
  std::string out = Render(cells, cells, CursorState{0, 0, false}, false, true);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), kScreenCells);
  EXPECT_EQ(out.find("\x1b[0;37;40m"), 12u);  // light grey on black, once
}

TEST(RenderScreen, MonochromeUsesIntensityAndReverse) {
  std::vector<Cell> shown(kScreenCells);
  std::vector<Cell> next = shown;
  next[0] = Cell{'n', 0x03};
  next[1] = Cell{'b', 0x0F};
  next[2] = Cell{'r', 0x70};
  std::string out = Render(shown, next, CursorState{0, 0, false}, true, false);
  EXPECT_EQ(out, "\x1b[?25l\x1b[1;1H\x1b[0mn\x1b[0;1mb\x1b[0;7mr\x1b[1;1H");
}

TEST(ScreenText, TrimsBlanksAndEmptyRowsAtTheEnd) {
  std::vector<Cell> cells(kScreenCells);
  const char* line0 = "Task completed.   ";
  for (int i = 0; line0[i] != '\0'; ++i) cells[i].ch = static_cast<uint8_t>(line0[i]);
  cells[2 * kScreenColumns + 1].ch = 0xC9;  // ╔
  cells[3 * kScreenColumns + 0].ch = 0;     // NUL shows as a blank
  char out[kRenderCapacity];
  size_t n = ScreenText(cells.data(), out, sizeof out);
  EXPECT_EQ(std::string(out, n), "Task completed.\n\n \xe2\x95\x94\n");
}

}  // namespace
}  // namespace dvx::platform
