// The transcript of the real program behind a pipe: the screen demo reads its
// keys from standard input and writes the plain transcript on standard
// output.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/shell.h"

namespace dvx {
namespace {

// The real program behind a pipe: keys from standard input, the transcript on
// standard output, and the end of input ends the run.
testing::ShellOutput RunDemo(const std::string& input) {
  return testing::RunShell("printf '" + input + "' | " + DVX_SCREEN_DEMO);
}

TEST(TranscriptProgram, ScriptAnswersEachPromptInOrder) {
  testing::ShellOutput run = RunDemo("\\nyxr\\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      run.out,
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
  testing::ShellOutput run = RunDemo("\\033n");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out,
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
