// The whole program run in this process: the host and console environments
// side by side (drives in a fresh temporary directory, a failure-injecting host
// file system, scripted keys, traced tones, the virtual screen), the driver's
// critical-error handler attached, and every module's state reset around the
// run. A run ends in the exit intercept; Run() returns its exit code.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/console/console_fixture.h"
#include "tests/platform/host_fixture.h"

namespace dvx::testing {

// The fault-injecting file system with a look at every read: a test acts
// there as if the user or the medium did something while a read is going on.
class WatchedFs : public FaultFs {
 public:
  std::function<void(size_t count)> onRead;
  long Read(int fd, void* buffer, size_t count) override;
  // Every write that reached the host: where in its file it began, and its size.
  struct Written {
    int fd = -1;
    long offset = 0;
    size_t count = 0;
  };
  std::vector<Written> writes;
  long Write(int fd, const void* buffer, size_t count) override;
};

using Screen = std::vector<std::string>;  // 25 rows, trailing blanks removed

class RunInProcess : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program with this command tail; returns the exit code.
  int Run(std::string_view tail);

  std::filesystem::path Host(const std::string& relative) const;  // below the drives' parent
  std::filesystem::path DriveA() const { return Host("a"); }
  std::filesystem::path DriveC() const { return Host("c"); }
  std::string ReadHost(const std::filesystem::path& path) const;

  // The screen now, and the last n rows that hold text (in order, blank rows
  // between them kept).
  static Screen ScreenNow();
  static std::vector<std::string> LastLines(size_t n);
  // The screens the user saw at each wait for a key.
  const std::vector<Screen>& ScreensAtWaits() const { return waits_; }
  // The framed lines of a screen: rows drawn with a frame, frame and the
  // blanks inside it removed.
  static std::vector<std::string> BoxLines(const Screen& screen);
  // The texts of every box seen at a wait, in order.
  std::vector<std::vector<std::string>> BoxesSeen() const;

  ScriptedKeys& Keys() { return console_.Keys(); }
  const std::vector<platform::Tone>& Tones() { return console_.Tones(); }
  WatchedFs& Fs() { return fs_; }
  std::function<void()>& OnWait() { return console_.Watched().onWait; }

 private:
  HostEnvironment host_;
  ConsoleEnvironment console_;
  WatchedFs fs_;
  std::vector<Screen> waits_;
};

}  // namespace dvx::testing
