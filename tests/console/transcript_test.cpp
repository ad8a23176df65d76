#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/window.h"
#include "platform/terminal/screen_output.h"
#include "tests/console/console_fixture.h"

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

// The real program behind a pipe: keys from standard input, the transcript on
// standard output, and the end of input ends the run.
std::string RunDemo(const std::string& input, int& status) {
  std::string command = "printf '" + input + "' | " + DVX_SCREEN_DEMO + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = pclose(pipe);
  return out;
}

TEST(TranscriptProgram, ScriptAnswersEachPromptInOrder) {
  int status = -1;
  std::string out = RunDemo("\\nyxr\\n", status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(
      out,
      "Vexilrestore Ver. 1.01 -- Super file devexil/restore.\n"
      "Hit <escape> to exit at any time. DVX<return> gets you help.\n"
      "Insert disk 1 or hit <esc> to quit.\n"
      "Hit enter to continue\n"
      "Key 13\n"
      "Reading from A:\\VX.V01\n"
      "Getting my directory........Done.\n"
      "C:\\NEW\\ does not exist as a path, create(y/n).\n"
      "Create: yes\n"
      "Vexilrestoring README.TXT     to C:\\NEW\\                   100.00, done.\n"
      "Disk write protected, unprotect or swap disks. A)bort, R)etry?\n"
      "Answer R\n"
      "Box \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88 "
      "\xe2\x94\x80\xe2\x94\x82\n"
      "Press a key to continue.\n"
      "Task completed.\n"
      "unfinished\n");
}

TEST(TranscriptProgram, EndOfInputEndsTheRunWithALine) {
  int status = -1;
  std::string out = RunDemo("\\033n", status);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(out,
            "Vexilrestore Ver. 1.01 -- Super file devexil/restore.\n"
            "Hit <escape> to exit at any time. DVX<return> gets you help.\n"
            "Insert disk 1 or hit <esc> to quit.\n"
            "Hit enter to continue\n"
            "Escape\n"
            "Reading from A:\\VX.V01\n"
            "Getting my directory........Done.\n"
            "C:\\NEW\\ does not exist as a path, create(y/n).\n"
            "Create: no\n"
            "Vexilrestoring README.TXT     to C:\\NEW\\                   100.00, done.\n"
            "Disk write protected, unprotect or swap disks. A)bort, R)etry?\n"
            "End of input while waiting for a key.\n");
}

}  // namespace
}  // namespace dvx
