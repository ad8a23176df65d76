// An 80 x 24 terminal on a pseudo-terminal this test drives: dvx asks it for
// 25 rows. One that grows gets the whole screen and is asked back to 24 rows
// at the end; one that does not gets the 24 rows that hold the cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace dvx::testing {
namespace {

constexpr char kGrowRequest[] = "\x1b[8;25t";
constexpr char kShrinkRequest[] = "\x1b[8;24t";

struct PtyRun {
  std::string out;  // every byte dvx wrote to the terminal
  int exitCode = -1;
};

// Runs dvx on a new 80 x 24 pseudo-terminal; when `grow`, the terminal
// takes 25 rows as soon as it is asked.
PtyRun RunOnPty(const std::vector<std::string>& args, const std::filesystem::path& driveA,
                bool grow) {
  PtyRun run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  std::string slaveName = ptsname(master);
  winsize size{24, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    setenv("TERM", "xterm", 1);
    setenv("DVX_DRIVE_A", driveA.c_str(), 1);
    setenv("DVX_SOUND_TRACE", "/dev/null", 1);
    std::vector<char*> argv = {const_cast<char*>(DVX_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DVX_BINARY, argv.data());
    _exit(127);
  }
  bool resized = false;
  while (true) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the child has closed the terminal
    run.out.append(buffer, static_cast<size_t>(n));
    if (grow && !resized && run.out.find(kGrowRequest) != std::string::npos) {
      size.ws_row = 25;
      ioctl(master, TIOCSWINSZ, &size);
      resized = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class TerminalResize : public ::testing::Test {
 protected:
  // A set of 40 files: its listing runs past the screen's last row.
  void SetUp() override {
    std::string files;
    std::filesystem::create_directories(dir_ / "src");
    const std::string src = dir_ / "src";
    for (int i = 1; i <= 40; ++i) {
      std::string name = std::string("F") + (i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
      std::ofstream(src + "/" + name) << "x";
      files += " " + src + "/" + name;
    }
    std::string pack = std::string(DVXPACK_BINARY) + " " + dir_ / "a" + files + " >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
  }
  TempDir dir_;
};

TEST_F(TerminalResize, ATerminalThatGrowsGetsTheWholeScreenAndItsSizeBack) {
  PtyRun run = RunOnPty({"A:", "/L", "/B"}, dir_ / "a", true);
  EXPECT_EQ(run.exitCode, 0);
  size_t asked = run.out.find(kGrowRequest);
  size_t alternate = run.out.find("\x1b[?1049h");
  size_t normal = run.out.find("\x1b[?1049l");
  ASSERT_NE(asked, std::string::npos);
  ASSERT_NE(alternate, std::string::npos);
  ASSERT_NE(normal, std::string::npos);
  EXPECT_LT(asked, alternate);
  // Row 25 is drawn in the alternate screen.
  EXPECT_NE(run.out.substr(alternate, normal - alternate).find("\x1b[25;"), std::string::npos);
  EXPECT_NE(run.out.find(kShrinkRequest, normal), std::string::npos);
}

TEST_F(TerminalResize, ATerminalThatStaysAt24RowsGetsTheRowsOfTheCursor) {
  PtyRun run = RunOnPty({"A:", "/L", "/B"}, dir_ / "a", false);
  EXPECT_EQ(run.exitCode, 0);
  size_t alternate = run.out.find("\x1b[?1049h");
  size_t normal = run.out.find("\x1b[?1049l");
  ASSERT_NE(run.out.find(kGrowRequest), std::string::npos);
  ASSERT_NE(alternate, std::string::npos);
  ASSERT_NE(normal, std::string::npos);
  const std::string screen = run.out.substr(alternate, normal - alternate);
  EXPECT_EQ(screen.find("\x1b[25;"), std::string::npos);
  // The listing's last lines reach the terminal's last row.
  EXPECT_NE(screen.find("\x1b[24;"), std::string::npos);
  EXPECT_EQ(run.out.find(kShrinkRequest), std::string::npos);
  EXPECT_EQ(run.out.find("transcript"), std::string::npos);
}

}  // namespace
}  // namespace dvx::testing
