// Shared by the tests of the host and DOS layers: a fresh temporary directory
// per test with drives mapped into it, intercepts for the process end and the
// fault report, a host file system that injects failures, and a scripted
// critical-error dialog.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_host/host_fs.h"
#include "tests/process_ended.h"

namespace dvx::testing {

struct FaultReported {
  uint16_t number = 0;
  std::string text;
};

enum class FsOp {
  Open,
  Read,
  Write,
  Close,
  MakeDirectory,
  LinkStat,
  ListDirectory,
  RealPath,
  Space,
  SetModified
};

// Fails matching calls with an errno: the first `skip` matching calls pass,
// then `times` calls fail (-1: all of them).
struct FaultRule {
  FaultRule(FsOp op_, int err_, int skip_ = 0, int times_ = 1, std::string pathPart_ = {})
      : op(op_), err(err_), skip(skip_), times(times_), pathPart(std::move(pathPart_)) {}
  FsOp op = FsOp::Read;
  int err = 0;
  int skip = 0;
  int times = 1;
  std::string pathPart;  // a call on a path matches only if its path holds this
};

class FaultFs : public platform::PosixHostFs {
 public:
  std::vector<FaultRule> rules;
  std::vector<std::string> calls;  // "Open <path>", "Read", ...
  platform::HostSpace space;       // used when useSpace is set
  bool useSpace = false;
  size_t maxTransfer = 0;     // when set, a read or write moves at most this many bytes
  bool hideVersions = false;  // stats carry no HostVersion, as on a file system without one
  // Off: every DOS read reaches Read (and the rules and watchers) as one host
  // read of what was asked. On: reads go ahead as on the real host.
  bool readAhead = false;

  int Open(const std::string& path, platform::HostOpenMode mode) override;
  long Read(int fd, void* buffer, size_t count) override;
  long ReadAhead(int fd, void* buffer, size_t count, void* ahead, size_t aheadCount) override;
  long Write(int fd, const void* buffer, size_t count) override;
  int Close(int fd) override;
  int MakeDirectory(const std::string& path) override;
  int LinkStat(const std::string& path, platform::HostStat& out) override;
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  int RealPath(const std::string& path, std::string& out) override;
  int Space(const std::string& path, platform::HostSpace& out) override;
  int SetModified(int fd, time_t when) override;

 private:
  int Inject(FsOp op, const std::string& path);
};

// The critical-error dialog of the tests: answers from a script (A when it
// runs out) and records every message.
struct DialogScript {
  static std::deque<char> answers;
  static std::vector<std::string> messages;
  static void (*beforeAnswer)();  // runs before each answer (e.g. to mend the fault)
  static char Dialog(std::string_view message);
  static void Reset();
};

// The host side of a test, set up by Start and taken down by Stop: HostTest
// wraps it for the host and DOS tests, the in-process run holds one.
class HostEnvironment {
 public:
  void Start();
  void Stop();

  // A path below the test's temporary directory.
  std::filesystem::path Host(const std::string& relative) const { return dir_ / relative; }
  void WriteHostFile(const std::string& relative, std::string_view content) const;
  std::string ReadHostFile(const std::string& relative) const;
  // The host names in a directory below the temporary one, sorted.
  std::vector<std::string> HostNames(const std::string& relative) const;
  // The text of a screen row.
  static std::string ScreenRow(int row);

 protected:
  std::filesystem::path dir_;  // C: is dir_/c, A: is dir_/a
  FaultFs faultFs_;
};

class HostTest : public ::testing::Test, protected HostEnvironment {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

}  // namespace dvx::testing
