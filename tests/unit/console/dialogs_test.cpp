#include "console/dialogs.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/window.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/console_fixture.h"

namespace dvx {
namespace {
using testing::ConsoleTest;
using testing::kEscKey;
using testing::Key;
using testing::kF1Key;

constexpr char kBlock = '\xDB';
constexpr char kUpperHalf = '\xDF';
constexpr char kLowerHalf = '\xDC';

using Dialogs = ConsoleTest;

TEST_F(Dialogs, MessageWindowGeometry) {
  struct Case {
    size_t length;
    uint16_t extra;
    int x1, x2;
    int textColumn;  // absolute column of the first character
  };
  const Case cases[] = {
      {33, 1, 23, 60, 26},  // odd: inner width 36, text from inner column 3
      {50, 0, 14, 69, 17},  // even: inner width 54, text from inner column 3
      {1, 0, 39, 44, 42},  {2, 0, 38, 45, 41},
      {73, 0, 3, 79, 6},                       // the right edge limited to the screen
      {74, 0, 2, 79, 4},   {80, 0, 0, 79, 1},  // the whole width: text from inner column 1, cut
  };
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    WindowHandle w = OpenMessageWindow(kCentred, 10, c.extra, text);
    WindowRect r = WindowOuter(w);
    EXPECT_EQ(r.x1, c.x1) << c.length;
    EXPECT_EQ(r.x2, c.x2) << c.length;
    EXPECT_EQ(r.y1, 10);
    EXPECT_EQ(r.y2, 12 + c.extra);
    if (c.textColumn - 1 > c.x1) {
      EXPECT_EQ(CharAt(c.textColumn - 1, 11), ' ') << c.length;
    }
    EXPECT_EQ(CharAt(c.textColumn, 11), 'a') << c.length;
    size_t shown = std::min<size_t>(c.length, static_cast<size_t>(c.x2 - c.textColumn));
    EXPECT_EQ(Row(11, c.textColumn, c.textColumn + static_cast<int>(shown) - 1),
              text.substr(0, shown));
    EXPECT_EQ(CharAt(c.x2, 11), kBlock) << c.length;
    CloseWindow(w);
  }
}

TEST_F(Dialogs, WorkedExampleOfTheInaccessibleDisk) {
  keys_.TypeLater("y");
  FillPattern();
  InitScreenWindow();
  const auto before = Snapshot();
  // Watch the screen while the dialog waits.
  std::vector<std::string> rows;
  std::vector<uint8_t> attrs;
  WatchWaits([&] {
    for (int y = 10; y <= 13; ++y) rows.push_back(Row(y, 23, 60));
    attrs = {AttrAt(23, 10), AttrAt(26, 11), AttrAt(28, 12), AttrAt(24, 11)};
  });
  char answer = PromptBox(kCentred, 10, "This target disk is inaccessible.",
                          "Try with another disk? (y/n)", kWaitYesNo, false);
  EXPECT_EQ(answer, 'Y');
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], kBlock + std::string(36, kUpperHalf) + kBlock);
  EXPECT_EQ(rows[1], kBlock + std::string("  This target disk is inaccessible. ") + kBlock);
  EXPECT_EQ(rows[2], kBlock + std::string("    Try with another disk? (y/n)    ") + kBlock);
  EXPECT_EQ(rows[3], kBlock + std::string(36, kLowerHalf) + kBlock);
  EXPECT_EQ(attrs, (std::vector<uint8_t>{0x0E, 0x0F, 0x0F, 0x0F}));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(platform::HardwareCursor().visible && platform::HardwareCursor().row == 11 &&
               platform::HardwareCursor().column > 23 && platform::HardwareCursor().column < 60);
}

TEST_F(Dialogs, ConfirmBoxTitleAndAnswer) {
  std::string top;
  uint8_t titleAttr = 0;
  bool cursorShown = true;
  keys_.TypeLater("n");
  WatchWaits([&] {
    top = Row(12, 0, 79);
    titleAttr = AttrAt(static_cast<int>(top.find(" Dialog ")), 12);
    cursorShown = platform::HardwareCursor().visible;
  });
  const std::string question = "C:\\NEW\\ does not exist as a path, create(y/n).";  // 46
  EXPECT_FALSE(ConfirmBox(question));
  // Inner width 50, window from column 16: the title starts at (50 - 8) / 2 + 1.
  EXPECT_EQ(top.find(kBlock), 16u);
  EXPECT_EQ(top.find(" Dialog "), 16u + 22u);
  EXPECT_EQ(titleAttr, 0x0E);
  EXPECT_TRUE(cursorShown);  // the screen window's cursor, outside the dialog
  EXPECT_EQ(Row(12), std::string(80, ' '));
}

TEST_F(Dialogs, EmptyTitleLeavesThePlainFrame) {
  std::string top;
  keys_.TypeLater("Y");
  WatchWaits([&] { top = Row(10, 0, 79); });
  const std::string message = "You are short by     1234 bytes. Continue? (y/n)";  // 48
  EXPECT_EQ(PromptBox(kCentred, 10, message, "", kWaitYesNo, true), 'Y');
  EXPECT_EQ(top.substr(15, 54), kBlock + std::string(52, kUpperHalf) + kBlock);
}

TEST_F(Dialogs, AnyKeyModeDiscardsTypeAheadAndYesNoExaminesIt) {
  keys_.TypeAhead({Key('n'), kF1Key});
  keys_.TypeLater({kEscKey});
  EXPECT_EQ(PromptBox(kCentred, 10, "Insert disk 1 or hit <esc> to quit.", "Hit enter to continue",
                      kWaitAnyKey, false),
            27);
  keys_.TypeAhead({Key('x'), Key('n')});
  EXPECT_EQ(PromptBox(kCentred, 10, "This target disk is inaccessible.",
                      "Try with another disk? (y/n)", kWaitYesNo, false),
            'N');
  EXPECT_EQ(WrongKeyBeeps(), 1u);
  EXPECT_EQ(keys_.Left(), 0u);
}

TEST_F(Dialogs, CriticalErrorPromptAsksAbortOrRetry) {
  keys_.TypeLater({kEscKey, Key('i'), kF1Key, Key('r')});
  EXPECT_EQ(CriticalErrorPrompt("Disk write protected, unprotect or swap disks"), 'R');
  EXPECT_EQ(WrongKeyBeeps(), 3u);
  keys_.TypeLater("a");
  EXPECT_EQ(CriticalErrorPrompt("Drive not ready, insert disk and close door"), 'A');
}

TEST_F(Dialogs, CriticalErrorPromptTextAndCut) {
  std::string line;
  keys_.TypeLater("AA");
  WatchWaits([&] { line = Row(11, 0, 79); });
  CriticalErrorPrompt("Disk fault encountered");
  EXPECT_NE(line.find("  Disk fault encountered. A)bort, R)etry? \xDB"), std::string::npos);
  // A long description leaves only part of the suffix: 80 characters in all,
  // of which the window shows the first 78.
  CriticalErrorPrompt(std::string(70, 'e'));
  EXPECT_EQ(line, kBlock + std::string(70, 'e') + ". A)bort" + kBlock);
}

TEST_F(Dialogs, CriticalErrorPromptWorksWhenNoOtherWindowCanOpen) {
  WindowDef def;
  try {
    for (int i = 0; i < 100; ++i) OpenWindow(def);
  } catch (const testing::FaultRaised&) {
  }
  keys_.TypeLater("r");
  EXPECT_EQ(CriticalErrorPrompt("Disk fault encountered"), 'R');
}

TEST_F(Dialogs, OutputContinuesWhereItWasAfterADialog) {
  WriteAt(1, 20, 14, 0, "Reading from ", 0);
  keys_.TypeLater({testing::kEnterKey});
  PromptBox(kCentred, 10, "Insert disk 2 or hit <esc> to quit.", "Hit enter to continue",
            kWaitAnyKey, false);
  WriteText("A:\\VX.V02", 1);
  EXPECT_EQ(Row(19, 0, 22), "Reading from A:\\VX.V02 ");
  EXPECT_EQ(AttrAt(13, 19), 0x0E);
  EXPECT_EQ(CurrentWindow(), ScreenWindow());
  EXPECT_EQ(CurrentRow(), 21);
}

}  // namespace
}  // namespace dvx
