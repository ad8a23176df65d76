// What dvx says on standard error after a run, and its host-only --help and
// --version: the screen (the transcript) stays as it is.
#include "dvx_version.h"
#include "tests/fixtures/e2e_fixture.h"

namespace dvx::testing {
namespace {

using HostHints = EndToEnd;

const char* kDamageHint =
    "dvx: the run ended on damage in the set; dvxtool tells what is whole and saves what can be "
    "read:\n";

TEST_F(HostHints, ACompletedRunSaysNothing) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  RunResult r = Run({"A:", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(HostHints, AnUnmappedSourceDriveIsNamed) {
  RunOptions o;
  o.args = {"B:", "/S", "/B"};
  o.cwd = driveC();
  RunResult r = RunDvx(o);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("Cannot find B:\\VX.V01"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "dvx: B: is not mapped: set DVX_DRIVE_B to a folder, an image or a ':' list of "
            "images\n");
}

TEST_F(HostHints, AHostPathDestinationIsReadAsSwitches) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  std::filesystem::path out = root_ / "out";
  std::filesystem::create_directories(out);
  RunResult r = Run({"A:", out.string(), "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // As the program always did: the files go to the current directory.
  EXPECT_TRUE(std::filesystem::exists(driveC() / "A.TXT"));
  EXPECT_FALSE(std::filesystem::exists(out / "A.TXT"));
  EXPECT_EQ(r.err, "dvx: " + out.string() +
                       " is a host path, but dvx reads a word that starts with \"/\" as DOS "
                       "switches, so the files are restored into the current directory\n"
                       "dvx: name it through a drive letter instead: DVX_DRIVE_D=" +
                       out.string() + " dvx A: D: /S /B\n");
}

TEST_F(HostHints, ARunEndingOnDamagePointsToDvxtool) {
  struct Case {
    const char* what;
    std::string volume;
  };
  std::string stream = BuildStream(SetSpec{{{"A.TXT", "hello"}}});
  const Case cases[] = {
      {"directory cut short", stream.substr(0, 4)},
      {"block longer than the file", OneBlockStream(5, 10, std::string(10, 'x'))},
      // Second code 0x101: beyond the next free code.
      {"corrupt packed block", OneBlockStream(9, 9, std::string("\x01\x61\x01", 3))},
  };
  for (const Case& c : cases) {
    WriteFile(driveA() / "VX.V01", c.volume);
    RunResult r = Run({"A:", "/S", "/B"});
    EXPECT_NE(r.exitCode, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err, std::string(kDamageHint) + "  dvxtool test " + driveA().string() +
                         "\n  dvxtool extract --salvage -C SALVAGED " + driveA().string() + "\n")
        << c.what << "\n"
        << r.out;
  }
}

TEST_F(HostHints, HelpAndVersionAsTheOnlyArgument) {
  RunOptions o;
  o.args = {"--version"};
  RunResult version = RunDvx(o);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "dvx " DVX_VERSION "\n");
  o.args = {"--help"};
  RunResult help = RunDvx(o);
  EXPECT_EQ(help.exitCode, 0);
  ASSERT_EQ(help.lines.size(), 20u) << help.out;
  EXPECT_EQ(help.lines[1], "║ Enter DVX <Source> <Path> </L{+}/B/S/N/M>                        ║");
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace dvx::testing
