#include <gtest/gtest.h>

#include <string>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/window.h"
#include "platform/terminal/screen_output.h"
#include "tests/fixtures/console_fixture.h"

namespace dvx {
namespace {
using testing::ConsoleTest;
using testing::Key;

class Transcript : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    platform::StartTranscriptForTests(&text_);
    InitScreenWindow();
  }
  std::string text_;
};

TEST_F(Transcript, EachLineOnceWhenFinishedAndTheRestAtTheEnd) {
  WriteAt(1, CurrentRow(), 15, 0, "Title", 1);
  WriteText("", 1);  // an empty line is a line too
  WriteText("Getting my directory", 0);
  EXPECT_EQ(text_, "Title\n\n");
  WriteText("....", 0);
  WriteText("Done.", 1);
  WriteText("Vexilrestoring README.TXT to C:\\", 0);
  WriteAt(59, CurrentRow(), 14, 0, " 12.00", 0);
  WriteAt(59, CurrentRow(), 14, 0, "100.00", 0);
  WriteAt(1, CurrentRow(), 7, 0, " \r", 0);
  WriteText("Vexilrestore aborted.", 1);
  WriteText("unfinished   ", 0);
  platform::RestoreHostScreen();
  std::string merged = "Vexilrestore aborted..TXT to C:\\";  // over the unfinished line
  merged.resize(58, ' ');
  merged += "100.00";
  EXPECT_EQ(text_, "Title\n\nGetting my directory....Done.\n" + merged + "\nunfinished\n");
}

TEST_F(Transcript, LinesScrollingOffAreWrittenOnceInOrder) {
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    std::string line = "line " + std::to_string(i);
    WriteText(line, 1);
    expected += line + "\n";
  }
  MoveCursor(1, 1);  // back up over lines already written: nothing new
  platform::RestoreHostScreen();
  EXPECT_EQ(text_, expected);
}

TEST_F(Transcript, WrappedLineIsWrittenInPieces) {
  WriteText(std::string(85, 'w'), 1);
  EXPECT_EQ(text_, std::string(80, 'w') + "\n" + std::string(5, 'w') + "\n");
}

TEST_F(Transcript, DialogLinesOnceBeforeTheWaitAndNotTheFrame) {
  WriteText("Reading from ", 0);
  keys_.TypeLater({Key('x'), Key('y')});
  EXPECT_EQ(PromptBox(kCentred, 0, "This target disk is inaccessible.",
                      "Try with another disk? (y/n)", kWaitYesNo, false),
            'Y');
  EXPECT_EQ(text_, "This target disk is inaccessible.\nTry with another disk? (y/n)\n");
  WriteText("A:\\VX.V01", 1);  // the line the dialog covered comes out whole
  EXPECT_EQ(text_,
            "This target disk is inaccessible.\nTry with another disk? (y/n)\n"
            "Reading from A:\\VX.V01\n");
}

TEST_F(Transcript, TeletypeLineAfterTheClosingLine) {
  WriteText("Task completed.", 1);
  platform::BiosTeletype("Dos Re-entered\r\n");
  EXPECT_EQ(text_, "Task completed.\nDos Re-entered\n");
}

TEST_F(Transcript, CodePage437IsWrittenAsUtf8) {
  WriteText("\xC9\xCD\xBB \xB0 \x81", 1);
  EXPECT_EQ(text_, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x96\x91 \xc3\xbc\n");
}

}  // namespace
}  // namespace dvx
