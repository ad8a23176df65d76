#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/set_reader.h"

namespace dvx {
namespace {

using testing::BytesOf;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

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
  EXPECT_EQ(version.out, "dvxpack 1.1.0\n");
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
       1,
       "dvxpack: invalid set name \"NINECHARS\": give 1 to 8 characters of a DOS file name\n"},
      {{"out", "a.txt", "verylongname.txt"},
       1,
       "dvxpack: not a valid DOS 8.3 file name: \"verylongname.txt\"\n"},
      {{"out", "a.txt", "a.txt"},
       1,
       "dvxpack: two files would have the same name A.TXT: \"a.txt\" and \"a.txt\"\n"},
      {{"out", "missing.txt"},
       1,
       "dvxpack: cannot read \"missing.txt\": No such file or directory\n"},
      {{"--volume-size=20", "out", "a.txt"},
       1,
       "dvxpack: the directory of 1 file (32 bytes) does not fit in a volume of 20 bytes\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Dvxpack(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.err;
  }
}

}  // namespace
}  // namespace dvx
