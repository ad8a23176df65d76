// The screen in a real terminal: the demo program runs in a detached tmux
// session of 80 x 25, and what tmux shows is compared with the program's own
// virtual screen each time the program waits for a key.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace {
namespace fs = std::filesystem;

// Standard output of a shell command; its errors are not wanted.
std::string Shell(const std::string& command) {
  return dvx::testing::RunShell(command + " 2>/dev/null").out;
}

// Lines without trailing blanks, trailing empty lines dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

using dvx::testing::ReadFile;

class TmuxScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dvx::testing::HaveTool("tmux")) {
      GTEST_SKIP() << "tmux is not installed; the real-terminal test is skipped";
    }
    // Right below /tmp, whatever TMPDIR says: a socket's path must be short.
    char pattern[] = "/tmp/dvx_tmux_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    tmux_ = "LC_ALL=C.UTF-8 tmux -u -S " + (dir_ / "socket").string() + " -f /dev/null";
  }
  void TearDown() override {
    if (dir_.empty()) return;
    Shell(tmux_ + " kill-server");
    fs::remove_all(dir_);
  }

  // The pane, with its scroll-back when asked.
  std::string Capture(bool history = false) {
    return Shell(tmux_ + " capture-pane -p -t demo" + (history ? " -J -S -" : ""));
  }
  std::string Cursor() {
    return Shell(tmux_ + " display-message -p -t demo '#{cursor_x} #{cursor_y} #{cursor_flag}'");
  }

  // Waits for the program's n-th key wait and compares the terminal with it:
  // a terminal of fewer rows than the screen with the rows that hold the
  // cursor.
  void ExpectScreenMatches(int n, int rows = 25) {
    fs::path dump = dir_ / ("screen." + std::to_string(n));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(dump)) << "the program never waited for key " << n;
    std::vector<std::string> expected = Lines(ReadFile(dump));
    ASSERT_FALSE(expected.empty());
    std::string cursorLine = expected.back();  // "cursor <x> <y> shown|hidden"
    expected.pop_back();
    std::istringstream c(cursorLine);
    std::string word, state;
    int x = 0, y = 0;
    c >> word >> x >> y >> state;
    const int top = std::max(0, y - (rows - 1));
    expected.erase(expected.begin(), expected.begin() + std::min<size_t>(top, expected.size()));
    if (expected.size() > static_cast<size_t>(rows)) expected.resize(rows);
    y -= top;
    while (!expected.empty() && expected.back().empty()) expected.pop_back();
    std::vector<std::string> shown;
    while (std::chrono::steady_clock::now() < deadline) {
      shown = Lines(Capture());
      if (shown == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(shown, expected) << "at key wait " << n;
    std::string tmuxCursor = Cursor();
    if (state == "shown") {
      EXPECT_EQ(tmuxCursor, std::to_string(x) + " " + std::to_string(y) + " 1\n") << n;
    } else {
      EXPECT_EQ(tmuxCursor.substr(tmuxCursor.size() - 2), "0\n") << n;
    }
  }

  void Start(int columns = 80, int rows = 25) {
    std::string program = std::string(DVX_SCREEN_DEMO) + " --dump " + (dir_ / "screen").string();
    std::string command =
        "TERM=screen " + program + "; echo EXIT=\\$?; stty -a | grep -o -- '-\\?icanon '; sleep 60";
    std::string size = " -x " + std::to_string(columns) + " -y " + std::to_string(rows);
    ASSERT_EQ(
        std::system((tmux_ + " new-session -d -s demo" + size + " \"" + command + "\"").c_str()),
        0);
  }

  // What the terminal shows once the program has ended.
  std::vector<std::string> AfterExit(bool history = false) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = Capture(history);
      if (last.find("icanon") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(last.find("\x1b"), std::string::npos);
    return Lines(last);
  }

  void Keys(const std::string& keys) { Shell(tmux_ + " send-keys -t demo " + keys); }

  fs::path dir_;
  std::string tmux_;
};

TEST_F(TmuxScreen, TerminalShowsTheVirtualScreenAndKeepsTheLastOne) {
  Start();
  ExpectScreenMatches(1);  // the disk prompt over the first lines
  std::string first = Capture();
  EXPECT_NE(first.find("\xe2\x96\x88  Insert disk 1 or hit <esc> to quit. \xe2\x96\x88"),
            std::string::npos);
  EXPECT_NE(first.find("\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80"), std::string::npos);  // top edge
  // Colours: a yellow frame around white text.
  std::string coloured = Shell(tmux_ + " capture-pane -e -p -t demo");
  EXPECT_NE(coloured.find("\x1b[93m\xe2\x96\x88\x1b[97m  Insert disk 1"), std::string::npos);
  Keys("Enter");
  ExpectScreenMatches(2);  // the " Dialog " question
  EXPECT_NE(Capture().find(" Dialog "), std::string::npos);
  Keys("y");
  ExpectScreenMatches(3);  // the critical-error question
  Keys("r");
  ExpectScreenMatches(4);  // "Press a key to continue." on the plain screen
  Keys("F1");

  // Back on the normal screen with its modes: the final text stays printed there.
  std::vector<std::string> lines = AfterExit();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Vexilrestore Ver. 1.01 -- Super file devexil/restore.");
  EXPECT_EQ(lines[2], "Key 13");
  EXPECT_EQ(lines[lines.size() - 4], "Task completed.");
  EXPECT_EQ(lines[lines.size() - 3], "unfinished");
  EXPECT_EQ(lines[lines.size() - 2], "EXIT=0");
  EXPECT_EQ(lines.back(), "icanon");
}

TEST_F(TmuxScreen, InterruptPutsTheTerminalBack) {
  Start();
  ExpectScreenMatches(1);
  Keys("C-c");
  std::vector<std::string> lines = AfterExit();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Vexilrestore Ver. 1.01 -- Super file devexil/restore.");
  // The dialog that was up stays in the printed text.
  EXPECT_NE(lines[lines.size() - 5].find(
                "\xe2\x96\x88  Insert disk 1 or hit <esc> to quit. \xe2\x96\x88"),
            std::string::npos);
  EXPECT_EQ(lines[lines.size() - 2], "EXIT=255");
  EXPECT_EQ(lines.back(), "icanon");
}

TEST_F(TmuxScreen, SmallTerminalGetsTheTranscriptAndAClearLine) {
  Start(60, 20);
  for (int n = 1; n <= 4; ++n) {
    fs::path dump = dir_ / ("screen." + std::to_string(n));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(dump)) << n;
    Keys(n == 2 ? "y" : n == 3 ? "r" : "Enter");
  }
  std::vector<std::string> lines = AfterExit(true);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "dvx: the terminal is smaller than 80 x 25; writing a plain transcript instead.");
  EXPECT_EQ(lines[1], "Vexilrestore Ver. 1.01 -- Super file devexil/restore.");
  EXPECT_EQ(lines[lines.size() - 2], "EXIT=0");
}

// An 80 x 24 terminal (tmux does not grow on request) shows the screen, not
// the transcript: the 24 rows that hold the cursor.
TEST_F(TmuxScreen, ATerminalOf24RowsShowsTheScreen) {
  Start(80, 24);
  ExpectScreenMatches(1, 24);
  Keys("Enter");
  ExpectScreenMatches(2, 24);
  Keys("y");
  ExpectScreenMatches(3, 24);
  Keys("r");
  ExpectScreenMatches(4, 24);
  Keys("F1");
  std::vector<std::string> lines = AfterExit();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Vexilrestore Ver. 1.01 -- Super file devexil/restore.");
  EXPECT_EQ(lines[lines.size() - 2], "EXIT=0");
}

// The real dvx in the terminal, driven by a bash script with job control as
// a user's shell would run it; the script writes dvx's process id to "pid".
class TmuxDvx : public TmuxScreen {
 protected:
  void StartScript(const std::string& body, int rows = 25) {
    fs::create_directories(dir_ / "c");
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << (dir_ / "c").string() << "'\n"
           << "export TERM=screen DVX_DRIVE_A='" << (dir_ / "a").string() << "'\n"
           << "run() { bash -c 'echo $$ > \"$0\"; exec \"$@\"' '" << (dir_ / "pid").string()
           << "' '" << DVX_BINARY << "' \"$@\"; }\n"
           << body << "\n"
           << "echo EXIT=$?; stty -a | grep -o -- '-\\?icanon '; sleep 60\n";
    script.close();
    ASSERT_EQ(std::system((tmux_ + " new-session -d -s demo -x 80 -y " + std::to_string(rows) +
                           " 'bash " + (dir_ / "run.sh").string() + "'")
                              .c_str()),
              0);
  }
  // Waits until the pane shows the text (false after 10 s).
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string Pid() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir_ / "pid") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string pid = ReadFile(dir_ / "pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }
  void Signal(const char* name) { Shell("kill -" + std::string(name) + " " + Pid()); }
  std::string Format(const std::string& format) {
    return Shell(tmux_ + " display-message -p -t demo '" + format + "'");
  }
  // The pane's terminal modes as dvx would find them: "icanon" or "-icanon".
  std::string Canonical() {
    std::string tty = Format("#{pane_tty}");
    tty.pop_back();
    std::string modes = Shell("stty -F " + tty + " -a");
    return modes.find("-icanon") != std::string::npos ? "-icanon" : "icanon";
  }
};

// SIGTERM and SIGHUP end dvx at the critical-error dialog, which waits inside
// a DOS request for A or R: at once, with 255 and the terminal put back.
TEST_F(TmuxDvx, TerminateAndHangUpEndTheCriticalErrorDialog) {
  for (const char* sig : {"TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    // A server of its own each time: a socket is not at once free again.
    Shell(tmux_ + " kill-server");
    tmux_ = "LC_ALL=C.UTF-8 tmux -u -S " + (dir_ / ("socket." + std::string(sig))).string() +
            " -f /dev/null";
    fs::remove(dir_ / "pid");
    // A: names a directory that is not there: "Drive not ready".
    StartScript("run A: /L /B /S");
    ASSERT_TRUE(WaitFor("Drive not ready, insert disk and close door. A)bort, R)etry?"))
        << Capture();
    Signal(sig);
    std::vector<std::string> lines = AfterExit();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "EXIT=255");
    EXPECT_EQ(lines.back(), "icanon");
    EXPECT_EQ(Format("#{alternate_on}"), "0\n");
  }
}

// A stop puts the terminal back for the shell; fg gives dvx its raw keyboard,
// the alternate screen and the whole screen again: Escape reaches it.
TEST_F(TmuxDvx, StopAndContinue) {
  StartScript(
      "set -m\n"
      "run A: /S\n"
      "echo STOPPED=$?\n"
      "while [ ! -e ../go ]; do sleep 0.05; done\n"
      "fg %1 >/dev/null");
  ASSERT_TRUE(WaitFor("Insert disk 1 or hit <esc> to quit.")) << Capture();
  const std::string prompt = Capture();
  EXPECT_EQ(Format("#{alternate_on}"), "1\n");
  EXPECT_EQ(Canonical(), "-icanon");

  Signal("TSTP");
  ASSERT_TRUE(WaitFor("STOPPED=148")) << Capture();
  EXPECT_EQ(Format("#{alternate_on} #{cursor_flag}"), "0 1\n");
  EXPECT_EQ(Canonical(), "icanon");
  EXPECT_EQ(Capture().find("Insert disk 1"), std::string::npos);

  std::ofstream(dir_ / "go").close();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Capture() != prompt && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Capture(), prompt);
  EXPECT_EQ(Format("#{alternate_on}"), "1\n");
  EXPECT_EQ(Canonical(), "-icanon");

  Keys("Escape");
  std::vector<std::string> lines = AfterExit();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Vexilrestore aborted.");
  EXPECT_EQ(lines[lines.size() - 2], "EXIT=1");
  EXPECT_EQ(lines.back(), "icanon");
}

// Once dvx's output reaches the screen's last row, an 80 x 24 terminal shows
// rows 2 to 25: the line in progress at the bottom, the disk prompt over the
// lines above it.
TEST_F(TmuxDvx, ATerminalOf24RowsScrollsWithTheCursor) {
  fs::create_directories(dir_ / "src");
  std::string files;
  for (int i = 1; i <= 40; ++i) {
    std::string name = std::string("F") + (i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
    std::ofstream(dir_ / "src" / name) << std::string(80, 'x');
    files += " " + (dir_ / "src" / name).string();
  }
  // Stored blocks, 4000 bytes a volume: volume 1 ends inside F38.TXT.
  ASSERT_EQ(std::system((std::string(DVXPACK_BINARY) + " --store --volume-size 4000 " +
                         (dir_ / "a").string() + files + " >/dev/null")
                            .c_str()),
            0);
  StartScript("run A: /S /B", 24);
  ASSERT_TRUE(WaitFor("Insert disk 2 or hit <esc> to quit.")) << Capture();
  std::vector<std::string> shown = Lines(Capture());
  ASSERT_EQ(shown.size(), 24u) << Capture();
  EXPECT_EQ(shown[0],
            "Vexilrestoring F15.TXT      to C:\\                        100.00%, done.     1");
  EXPECT_EQ(shown[10],
            "Vexilrestoring F25.TXT\xe2\x96\x88  Insert disk 2 or hit <esc> to quit. "
            "\xe2\x96\x88"
            "00%, done.     1");
  EXPECT_EQ(shown[22],
            "Vexilrestoring F37.TXT      to C:\\                        100.00%, done.     1");
  EXPECT_EQ(shown[23],
            "Vexilrestoring F38.TXT      to C:\\                          %0.00            1");
  EXPECT_EQ(Format("#{cursor_y}"), "23\n");
  Keys("Enter");
  std::vector<std::string> lines = AfterExit();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Task completed.");
  EXPECT_EQ(lines[lines.size() - 2], "EXIT=0");
}

}  // namespace
