// Break handling, in child processes: the signals end the run with 255 after
// the terminal cleanup, at once outside a DOS request and when the request
// returns inside one.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/process.h"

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

TEST_F(BreakHandlingDeathTest, ABreakDuringARequestWaitsForItsEnd) {
  EXPECT_EXIT(
      {
        SetExitCleanup(CleanupMarker);
        InstallBreakHandling();
        if (!EnterDosGate()) _exit(1);
        raise(SIGINT);
        const char text[] = "request finished\n";
        (void)!write(2, text, sizeof text - 1);
        LeaveDosGate();
        _exit(0);
      },
      ::testing::ExitedWithCode(kExitBreak), "request finished\nterminal restored");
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

}  // namespace
}  // namespace dvx::platform
