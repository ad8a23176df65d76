// Break handling, in child processes: the signals end the run with 255 after
// the terminal cleanup, at once outside a DOS request and, inside one, when
// the request returns (Ctrl-C, Ctrl-\) or at once (SIGTERM, SIGHUP). A closed
// pipe ends nothing; a stop runs its hooks around the real stop. The tools'
// stop signals are noted, or cleaned up after and ended by, unless they were
// ignored when the process started.
#include "platform/process/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/process/process.h"
#include "platform/process/stop_signals.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dvx::platform {
namespace {

void CleanupMarker() {
  const char text[] = "terminal restored\n";
  (void)!write(2, text, sizeof text - 1);
}

class BreakHandlingDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BreakHandlingDeathTest, EachBreakSignalEndsTheRunWith255) {
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          SetExitCleanup(CleanupMarker);
          InstallBreakHandling();
          raise(sig);
          _exit(0);
        },
        ::testing::ExitedWithCode(kExitBreak), "terminal restored")
        << "signal " << sig;
  }
}

// Ctrl-C and Ctrl-\ typed during a request (the critical-error dialog
// included) wait for its end; SIGTERM and SIGHUP, sent from outside, do not.
TEST_F(BreakHandlingDeathTest, ABreakDuringARequest) {
  struct Case {
    int sig;
    const char* output;  // on standard error
  };
  const Case cases[] = {
      {SIGINT, "^request finished\nterminal restored\n$"},
      {SIGQUIT, "^request finished\nterminal restored\n$"},
      {SIGTERM, "^terminal restored\n$"},
      {SIGHUP, "^terminal restored\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SetExitCleanup(CleanupMarker);
          InstallBreakHandling();
          if (!EnterDosGate()) _exit(1);
          raise(c.sig);
          const char text[] = "request finished\n";
          (void)!write(2, text, sizeof text - 1);
          LeaveDosGate();
          _exit(0);
        },
        ::testing::ExitedWithCode(kExitBreak), c.output)
        << "signal " << c.sig;
  }
}

TEST_F(BreakHandlingDeathTest, AClosedPipeEndsNothing) {
  EXPECT_EXIT(
      {
        InstallBreakHandling();
        raise(SIGPIPE);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Output the program holds to write later is written by the end of the
// process, at its place in the file whatever the file position, and once.
TEST(PendingOutput, IsWrittenAtItsOffsetOnce) {
  dvx::testing::TempDir dir;
  const std::string path = dir / "out";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);  // position 10
  const uint8_t bytes[] = {'a', 'b', 'c'};
  SetPendingOutput(fd, bytes, 4, 3);
  WritePendingOutput();
  ASSERT_EQ(write(fd, "X", 1), 1);    // the position is where the bytes ended
  WritePendingOutput();               // nothing pending any more
  SetPendingOutput(fd, bytes, 0, 0);  // withdrawn
  WritePendingOutput();
  close(fd);
  EXPECT_EQ(testing::ReadFile(path), "0123abcX89");
}

// SIGTSTP: the stop hook, a real stop, and the continue hook once the process
// is continued. The child has a process group of its own, as a job has.
TEST(StopHandling, StopsBetweenItsHooks) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    setpgid(0, 0);
    static int out = fds[1];
    SetStopHooks([] { (void)!write(out, "stop ", 5); }, [] { (void)!write(out, "continue ", 9); });
    InstallBreakHandling();
    raise(SIGTSTP);
    (void)!write(out, "on", 2);
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status)) << status;
  char text[64] = {};
  EXPECT_EQ(read(fds[0], text, 5), 5);
  EXPECT_STREQ(text, "stop ");
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ssize_t n = read(fds[0], text + 5, sizeof text - 6);
  EXPECT_EQ(std::string(text, 5 + static_cast<size_t>(n > 0 ? n : 0)), "stop continue on");
  close(fds[0]);
}

TEST_F(BreakHandlingDeathTest, ABreakEndsAWaitBlockedInRead) {
  EXPECT_EXIT(
      {
        InstallBreakHandling();
        int fds[2];
        if (pipe(fds) != 0) _exit(1);
        std::thread([] {
          usleep(50 * 1000);
          kill(getpid(), SIGINT);
        }).detach();
        char c;
        (void)!read(fds[0], &c, 1);  // nothing ever arrives
        _exit(0);
      },
      ::testing::ExitedWithCode(kExitBreak), "");
}

TEST(DosGateFlags, EnterIsRefusedWhileBusy) {
  ResetDosGateForTests();
  EXPECT_FALSE(DosGateBusy());
  EXPECT_TRUE(EnterDosGate());
  EXPECT_TRUE(DosGateBusy());
  EXPECT_FALSE(EnterDosGate());
  LeaveDosGate();
  EXPECT_FALSE(DosGateBusy());
  EXPECT_TRUE(EnterDosGate());
  LeaveDosGate();
}

// The tools' stop signals, in child processes. Each child first gives the
// signal its default action, whatever the test process inherited.
class StopSignalsDeathTest : public BreakHandlingDeathTest {};

constexpr int kToolStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Say(const char* text) {
  (void)!write(2, text, strlen(text));
}

void CleanupNote() {
  Say("cleaned up\n");
}

// The first stop signal is the one noted; the process goes on.
TEST_F(StopSignalsDeathTest, TheFirstIsNotedByName) {
  for (int sig : kToolStopSignals) {
    EXPECT_EXIT(
        {
          for (int s : kToolStopSignals) signal(s, SIG_DFL);
          CatchStopSignals();
          raise(sig);
          raise(sig == SIGINT ? SIGTERM : SIGINT);
          Say(StopSignalName(StopSignal()));
          _exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("^") + StopSignalName(sig) + "$")
        << "signal " << sig;
  }
  EXPECT_STREQ(StopSignalName(SIGUSR1), ("signal " + std::to_string(SIGUSR1)).c_str());
}

TEST_F(StopSignalsDeathTest, EachEndsTheProcessByItselfAfterTheCleanup) {
  for (int sig : kToolStopSignals) {
    EXPECT_EXIT(
        {
          for (int s : kToolStopSignals) signal(s, SIG_DFL);
          EndOnStopSignals(CleanupNote);
          raise(sig);
          Say("went on\n");
          _exit(0);
        },
        ::testing::KilledBySignal(sig), "^cleaned up\n$")
        << "signal " << sig;
  }
}

// SIGHUP under nohup, SIGINT in a background job: ignored at the start, so
// neither way of answering takes it over.
TEST_F(StopSignalsDeathTest, OneIgnoredAtTheStartStaysIgnored) {
  for (bool ending : {false, true}) {
    for (int sig : kToolStopSignals) {
      EXPECT_EXIT(
          {
            for (int s : kToolStopSignals) signal(s, s == sig ? SIG_IGN : SIG_DFL);
            if (ending) {
              EndOnStopSignals(CleanupNote);
            } else {
              CatchStopSignals();
            }
            raise(sig);
            struct sigaction now {};
            sigaction(sig, nullptr, &now);
            if (now.sa_handler == SIG_IGN && StopSignal() == 0) Say("still ignored\n");
            _exit(0);
          },
          ::testing::ExitedWithCode(0), "^still ignored\n$")
          << (ending ? "ending, " : "noting, ") << "signal " << sig;
    }
  }
}

// A signal that comes while the stop signals are held waits for the
// outermost hold to end.
TEST_F(StopSignalsDeathTest, AHeldSignalWaitsForTheOutermostHoldToEnd) {
  EXPECT_EXIT(
      {
        for (int s : kToolStopSignals) signal(s, SIG_DFL);
        EndOnStopSignals(CleanupNote);
        {
          StopSignalsHeld outer;
          {
            StopSignalsHeld inner;
            raise(SIGTERM);
            Say("held\n");
          }
          Say("still held\n");
        }
        Say("went on\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^held\nstill held\ncleaned up\n$");
}

}  // namespace
}  // namespace dvx::platform
