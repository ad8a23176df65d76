#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dvx_version.h"
#include "tests/fixtures/run_dvx.h"
#include "tests/fixtures/set_reader.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/stamps.h"

extern char** environ;

namespace dvx {
namespace {

using testing::BytesOf;
using testing::ReadBytes;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteBytes;

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class DvxpackCli : public ::testing::Test {
 protected:
  ToolRun Dvxpack(const std::vector<std::string>& args) {
    std::string command = "cd " + ShellQuote(dir.path()) + " && " + ShellQuote(DVXPACK_BINARY);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " >" + ShellQuote(dir / ".out") + " 2>" + ShellQuote(dir / ".err");
    int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    testing::Bytes out = ReadBytes(dir / ".out");
    testing::Bytes err = ReadBytes(dir / ".err");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    std::filesystem::remove(dir / ".out");
    std::filesystem::remove(dir / ".err");
    return run;
  }

  TempDir dir;
};

TEST_F(DvxpackCli, HelpAndVersion) {
  ToolRun help = Dvxpack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: dvxpack [OPTION]... OUTDIR FILE...\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  ToolRun version = Dvxpack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The number itself is checked against CMakeLists.txt by scripts/test-install.sh.
  EXPECT_EQ(version.out, "dvxpack " DVX_VERSION "\n");
}

TEST_F(DvxpackCli, PacksWithGnuStyleOptions) {
  WriteBytes(dir / "a.txt", BytesOf("hello"));
  WriteBytes(dir / "-B.TXT", BytesOf("dash"));
  // Options before, between and after operands; "=" and separate values;
  // after "--" a leading dash is a file name.
  ToolRun run = Dvxpack({"--name=disk", "out/", "a.txt", "--volume-size", "360K", "--store",
                         "--block-size=2", "--", "-B.TXT"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "2 files, 9 bytes, in 1 volume:\n  out/DISK.V01\n");
  testing::SetContents set = testing::ReadSet({ReadBytes(dir / "out/DISK.V01")});
  ASSERT_EQ(set.problem, "");
  ASSERT_EQ(set.entries.size(), 2u);
  EXPECT_EQ(set.entries[1].Name(), "-B.TXT");
  EXPECT_EQ(set.blocks.size(), 5u);  // blocks of at most 2 bytes
  for (const auto& b : set.blocks) EXPECT_TRUE(b.record.IsRaw());
}

TEST_F(DvxpackCli, BadUseGetsOneLineOnStandardError) {
  WriteBytes(dir / "a.txt", BytesOf("hello"));
  WriteBytes(dir / "verylongname.txt", BytesOf("x"));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "dvxpack: no output directory given (try --help)\n"},
      {{"out"}, 2, "dvxpack: no files given (try --help)\n"},
      {{"--volume-size", "1.3M", "out", "a.txt"},
       2,
       "dvxpack: invalid --volume-size \"1.3M\": give a byte count or 160K, 180K, 320K, 360K, "
       "720K, 1.2M, 1.44M, 2.88M, DMF\n"},
      {{"--block-size=0", "out", "a.txt"},
       2,
       "dvxpack: invalid --block-size \"0\": give 1 to 31744\n"},
      {{"out", "a.txt", "--name"}, 2, "dvxpack: option --name needs a value\n"},
      {{"--store=yes", "out", "a.txt"}, 2, "dvxpack: option --store takes no value\n"},
      {{"-v", "out", "a.txt"}, 2, "dvxpack: unknown option \"-v\" (try --help)\n"},
      {{"--name", "NINECHARS", "out", "a.txt"},
       2,
       "dvxpack: invalid --name \"NINECHARS\": give 1 to 8 characters of a DOS file name\n"},
      {{"--name=A.B", "out", "a.txt"},
       2,
       "dvxpack: invalid --name \"A.B\": give 1 to 8 characters of a DOS file name\n"},
      {{"--name", "", "out", "a.txt"},
       2,
       "dvxpack: invalid --name \"\": give 1 to 8 characters of a DOS file name\n"},
      {{"out", "a.txt", "verylongname.txt"},
       1,
       "dvxpack: not a valid DOS 8.3 file name: \"verylongname.txt\" (--dos-names derives "
       "one)\n"},
      {{"out", "a.txt", "a.txt"},
       1,
       "dvxpack: two files would have the same name A.TXT: \"a.txt\" and \"a.txt\" "
       "(--dos-names derives another)\n"},
      {{"out", "missing.txt"},
       1,
       "dvxpack: cannot read \"missing.txt\": No such file or directory\n"},
      {{"--volume-size=20", "out", "a.txt"},
       1,
       "dvxpack: the directory of 1 file (32 bytes) does not fit in a volume of 20 bytes\n"},
      {{"--image-format", "720K", "out", "a.txt"},
       2,
       "dvxpack: option --image-format needs --image\n"},
      {{"--image", "--image-format=1.3M", "out", "a.txt"},
       2,
       "dvxpack: invalid --image-format \"1.3M\": give 160K, 180K, 320K, 360K, 720K, 1.2M, "
       "1.44M, 2.88M, DMF\n"},
      {{"--image=yes", "out", "a.txt"}, 2, "dvxpack: option --image takes no value\n"},
      {{"--image", "--volume-size", "2.88M", "out", "a.txt"},
       1,
       "dvxpack: a volume of 2931712 bytes does not fit on a 1.44M floppy image (1457664 bytes "
       "free)\n"},
      {{"--image", "--image-format", "160K", "--volume-size", "160257", "out", "a.txt"},
       1,
       "dvxpack: a volume of 160257 bytes does not fit on a 160K floppy image (160256 bytes "
       "free)\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Dvxpack(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.err;
  }
}

testing::Bytes Noise(size_t n, unsigned seed) {
  return BytesOf(testing::Binary(n, seed));
}

// The default volume is what a freshly formatted 1.44M floppy holds free.
TEST_F(DvxpackCli, DerivedNamesAndOldDatesAreListedOnStandardError) {
  WriteBytes(dir / "verylongname.txt", BytesOf("x"));
  WriteBytes(dir / "old.txt", BytesOf("y"));
  testing::SetModified(dir / "old.txt", testing::LocalTime(1979, 12, 31, 23, 0, 0));
  ToolRun run =
      Dvxpack({"--dos-names", "--volume-size", "1440K", "out", "verylongname.txt", "old.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "dvxpack: verylongname.txt archived as VERYLO~1.TXT\n"
            "dvxpack: warning: old.txt is dated before 1980; stored as 1980-01-01\n");
  EXPECT_EQ(run.out, "2 files, 2 bytes, in 1 volume:\n  out/VX.V01\n");
}

TEST_F(DvxpackCli, FloppySizesInKbAndMbNameTheirFormats) {
  WriteBytes(dir / "a.txt", BytesOf("hello"));
  ToolRun run = Dvxpack({"--image", "--image-format", "1200K", "out", "a.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "1 file, 5 bytes, in 1 volume on 1.2M floppy images:\n  out/VX01.IMG\n");
  EXPECT_EQ(std::filesystem::file_size(dir / "out/VX01.IMG"), 1228800u);
}

TEST_F(DvxpackCli, DefaultVolumesFitAFormattedFloppy) {
  WriteBytes(dir / "NOISE.BIN", Noise(1500000, 3));
  ToolRun run = Dvxpack({"out", "NOISE.BIN"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "out/VX.V01"), 1457664u);
  ToolRun help = Dvxpack({"--help"});
  EXPECT_NE(help.out.find("(default 1.44M: 1457664 bytes)"), std::string::npos) << help.out;
}

// Packing a shorter set over a longer one of the same name removes the
// longer one's extra volumes and says so, in one line on standard error.
TEST_F(DvxpackCli, ReplacingALongerSetSaysWhatWasRemoved) {
  WriteBytes(dir / "NOISE.BIN", Noise(300, 4));
  ToolRun first = Dvxpack({"--volume-size", "100", "--store", "out", "NOISE.BIN"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");
  ASSERT_TRUE(std::filesystem::exists(dir / "out/VX.V04"));
  ToolRun second = Dvxpack({"--volume-size", "200", "--store", "out", "NOISE.BIN"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "dvxpack: removed VX.V03, VX.V04 of the earlier set\n");
  EXPECT_EQ(second.out, "1 file, 300 bytes, in 2 volumes:\n  out/VX.V01\n  out/VX.V02\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/VX.V03"));
}

// Floppy images checked by the field's tools, then the volumes copied off
// them by mcopy restored by dvx.
TEST_F(DvxpackCli, ImagesPassTheFatToolsAndTheirVolumesRestore) {
  if (!testing::HaveTool("fsck.fat") || !testing::HaveTool("mdir") || !testing::HaveTool("mcopy")) {
    GTEST_SKIP() << "dosfstools (fsck.fat) or mtools (mdir, mcopy) not installed";
  }
  struct File {
    std::string name;
    testing::Bytes bytes;
  };
  std::string text;
  while (text.size() < 200000) text += "the archive volume of a floppy disk\r\n";
  text.resize(200000);
  const std::vector<File> files = {
      {"TEXT.DOC", BytesOf(text)}, {"EMPTY", {}}, {"NOISE.BIN", Noise(900000, 5)}};
  std::vector<std::string> args = {"--image", "--image-format", "720K", "out"};
  for (const File& f : files) {
    WriteBytes(dir / f.name, f.bytes);
    args.push_back(f.name);
  }
  ToolRun run = Dvxpack(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.rfind("3 files, 1100000 bytes, in 2 volumes on 720K floppy images:\n", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\n  out/VX01.IMG\n  out/VX02.IMG\n"), std::string::npos) << run.out;

  std::filesystem::create_directories(dir / "a");
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("image " + std::to_string(n));
    const std::string image = dir / ("out/VX0" + std::to_string(n) + ".IMG");
    const std::string volume = "VX.V0" + std::to_string(n);
    EXPECT_EQ(std::filesystem::file_size(image), 737280u);
    testing::ShellOutput fsck = testing::RunShell("fsck.fat -n " + ShellQuote(image));
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out;
    testing::ShellOutput mdir = testing::RunShell("mdir -i " + ShellQuote(image) + " ::");
    EXPECT_NE(mdir.out.find("Volume in drive : is VX"), std::string::npos) << mdir.out;
    EXPECT_NE(mdir.out.find("VX       V0" + std::to_string(n)), std::string::npos) << mdir.out;
    testing::ShellOutput mcopy =
        testing::RunShell("mcopy -n -m -i " + ShellQuote(image) + " ::" + volume + " " +
                          ShellQuote(dir / "a/" + volume));
    EXPECT_EQ(mcopy.exitCode, 0) << mcopy.out;
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "a/VX.V01"), 730112u);

  std::filesystem::create_directories(dir / "c");
  testing::RunOptions options;
  options.args = {"A:", "C:\\OUT", "/M", "/S"};
  options.keys = "\n\n\n";
  options.env["DVX_DRIVE_A"] = dir / "a";
  options.cwd = dir / "c";
  testing::RunResult restore = testing::RunDvx(options);
  ASSERT_EQ(restore.exitCode, 0) << restore.out;
  for (const File& f : files) {
    EXPECT_TRUE(ReadBytes(dir / ("c/OUT/" + f.name)) == f.bytes) << f.name;
  }
}

// Starts dvxpack with standard error into `err`, none of SIGINT, SIGTERM and
// SIGHUP blocked and each at its default action, or ignored for those in
// `ignored`, whatever this test process inherited.
pid_t SpawnDvxpack(std::vector<std::string> args, const std::string& err,
                   std::initializer_list<int> ignored = {}) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    if (std::find(ignored.begin(), ignored.end(), s) == ignored.end()) sigaddset(&set, s);
  }
  posix_spawnattr_setsigdefault(&attr, &set);
  sigemptyset(&set);
  posix_spawnattr_setsigmask(&attr, &set);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), DVXPACK_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An ignored signal stays ignored across the exec.
  std::vector<std::pair<int, struct sigaction>> saved;
  for (int s : ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    saved.emplace_back(s, ignore);
    sigaction(s, &ignore, &saved.back().second);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, DVXPACK_BINARY, &actions, &attr, argv.data(), environ) != 0) pid = -1;
  for (const auto& [s, old] : saved) sigaction(s, &old, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Waits for the first volume in dvxpack's working folder inside `out`.
// Returns the working folder, or an empty path when none appeared in a minute.
std::filesystem::path WaitForFirstVolume(const std::filesystem::path& out) {
  for (int i = 0; i < 6000; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out, ec)) {
      if (e.path().filename().string().rfind(".dvxpack-", 0) == 0 &&
          std::filesystem::exists(e.path() / "VX.V01")) {
        return e.path();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// An interrupted dvxpack removes its working folder and an output folder
// it made, and ends with 128 + the signal. The input is a large sparse file
// (nothing of it is on disk), so the pack is still running when the first
// volume appears in the working folder and the signal is sent.
TEST_F(DvxpackCli, AStopSignalCleansUpAndEndsWith128PlusTheSignal) {
  const std::string input = dir / "ZEROS.BIN";
  WriteBytes(input, {});
  std::filesystem::resize_file(input, uint64_t{1} << 30);
  struct Case {
    int signal;
    std::string name;
  };
  for (const auto& [signal, name] :
       {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
    for (bool outExists : {false, true}) {
      SCOPED_TRACE(name + (outExists ? ", old set" : ", new folder"));
      std::filesystem::remove_all(dir / "out");
      if (outExists) {
        std::filesystem::create_directory(dir / "out");
        WriteBytes(dir / "out/VX.V01", BytesOf("old"));
      }
      const std::string err = dir / ".err";
      std::string out = dir / "out";
      pid_t pid = SpawnDvxpack({"--volume-size", "360K", out, input}, err);
      ASSERT_GT(pid, 0);
      int status = 0;
      if (WaitForFirstVolume(out).empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "dvxpack never started writing";
      }
      ::kill(pid, signal);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
      testing::Bytes message = ReadBytes(err);
      EXPECT_EQ(std::string(message.begin(), message.end()),
                "dvxpack: interrupted by " + name + "; the set was not written\n");
      if (outExists) {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(out)) {
          left.push_back(e.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"VX.V01"});
        EXPECT_EQ(ReadBytes(dir / "out/VX.V01"), BytesOf("old"));
      } else {
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  }
}

// Started with SIGHUP ignored, as under nohup, dvxpack goes on through a
// SIGHUP sent while it packs, and writes the set.
TEST_F(DvxpackCli, ASighupIgnoredAtTheStartLetsThePackFinish) {
  const std::string input = dir / "ZEROS.BIN";
  WriteBytes(input, {});
  std::filesystem::resize_file(input, uint64_t{256} << 20);
  const std::string err = dir / ".err";
  const std::string out = dir / "out";
  pid_t pid = SpawnDvxpack({"--volume-size", "360K", out, input}, err, {SIGHUP});
  ASSERT_GT(pid, 0);
  std::filesystem::path work = WaitForFirstVolume(out);
  ::kill(pid, SIGHUP);
  // Still there after the kill: the signal reached dvxpack while it packed.
  const bool packing = !work.empty() && std::filesystem::exists(work);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(packing) << "the pack ended before the signal";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  testing::Bytes message = ReadBytes(err);
  EXPECT_EQ(std::string(message.begin(), message.end()), "");
  EXPECT_TRUE(std::filesystem::exists(dir / "out/VX.V01"));
  EXPECT_FALSE(std::filesystem::exists(work));
}

}  // namespace
}  // namespace dvx
