// The listing, the help box, the source and destination roads.
#include "session/help.h"
#include "tests/fixtures/e2e_fixture.h"

namespace dvx::testing {
namespace {

using Roads = EndToEnd;

SetSpec Files(size_t n) {
  SetSpec set;
  for (size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03zu.TXT", i);
    set.files.push_back({name, std::string(i % 7, 'x')});
  }
  return set;
}

std::string Utf8Help(const std::string& cp437) {
  std::string s;
  for (unsigned char c : cp437) {
    switch (c) {
      case 0xC9:
        s += "\u2554";
        break;
      case 0xBB:
        s += "\u2557";
        break;
      case 0xCD:
        s += "\u2550";
        break;
      case 0xBA:
        s += "\u2551";
        break;
      case 0xCC:
        s += "\u2560";
        break;
      case 0xB9:
        s += "\u2563";
        break;
      case 0xC8:
        s += "\u255A";
        break;
      case 0xBC:
        s += "\u255D";
        break;
      default:
        s += static_cast<char>(c);
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(Roads, ListingOfOneFile) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  RunResult r = Run({"A:", "C:\\NOWHERE\\DEEP", "/L+", "/M"}, "\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> tail = {
      "Reading from A:\\VX.V01",
      "Getting my directory........Done.",
      "",
      "Total number of files in archive: 1",
      "Total destination space needed  : 5",
      "",
      "Name                    Date      Time            Size",
      "A.TXT                   07-04-95  13:13:42        5",
      "Task completed.",
  };
  ASSERT_GE(r.lines.size(), tail.size());
  EXPECT_EQ(std::vector(r.lines.end() - tail.size(), r.lines.end()), tail) << r.out;
  EXPECT_FALSE(std::filesystem::exists(driveC() / "NOWHERE"));  // never asked, never made
}

TEST_F(Roads, ListingPausesAfterSixteenThenEveryTwentyThree) {
  struct Case {
    size_t files;
    bool pause;
    std::vector<size_t> promptsAfter;  // entry numbers followed by the prompt
  };
  const Case cases[] = {{16, true, {16}}, {40, true, {16, 39}}, {40, false, {}}, {512, false, {}}};
  for (const Case& c : cases) {
    WriteVolumes(driveA(), BuildStream(Files(c.files)), {});
    RunResult r = Run({"A:", c.pause ? "/L+" : "/L", "/S"}, std::string(10, '\n'));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    size_t first = LineIndex(r, "Name                    Date      Time            Size") + 1;
    std::vector<size_t> after;
    size_t entry = 0;
    for (size_t i = first; i < r.lines.size(); ++i) {
      if (r.lines[i] == "Press a key to continue.")
        after.push_back(entry);
      else if (r.lines[i].rfind("F", 0) == 0)
        ++entry;
    }
    EXPECT_EQ(entry, c.files);
    EXPECT_EQ(after, c.promptsAfter) << c.files;
    EXPECT_EQ(r.lines.back(), "Task completed.");
  }
}

TEST_F(Roads, BareCommandLineShowsTheHelpBox) {
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> expected = {
      "Vexilrestore Ver. 1.01 -- Super file devexil/restore.",
      "DVX 1.01, rebuilt for modern machines by the DVX developers.",
      "Hit <escape> to exit at any time. DVX<return> gets you help."};
  for (const auto& line : HelpLines(true)) expected.push_back(Utf8Help(line));
  EXPECT_EQ(r.lines, expected) << r.out;
  EXPECT_EQ(r.tones, (std::vector<std::pair<int, int>>{{250, 100}, {500, 100}}));
}

TEST_F(Roads, DeclinedDestinationShowsHelpAndExitsOne) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  for (const char* key : {"n", "\x1b"}) {
    RunResult r = Run({"A:", "C:\\new", "/N"}, key);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(HasLine(r, "C:\\NEW\\ does not exist as a path, create(y/n).")) << r.out;
    std::vector<std::string> box;
    for (const auto& line : HelpLines(false)) box.push_back(Utf8Help(line));
    ASSERT_GE(r.lines.size(), 16u);
    EXPECT_EQ(std::vector(r.lines.end() - 16, r.lines.end()), box) << r.out;
    EXPECT_FALSE(std::filesystem::exists(driveC() / "NEW"));
    EXPECT_FALSE(HasLine(r, "DVX 1.01, rebuilt for modern machines by the DVX developers."));
  }
}

TEST_F(Roads, AcceptedDestinationIsCreatedOneLevelDeep) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  RunResult r = Run({"A:", "C:\\NEW", "/S", "/B"}, "x?y");  // wrong keys beep first
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "NEW" / "A.TXT"), "hello");
  EXPECT_EQ(std::count(r.tones.begin(), r.tones.end(), std::make_pair(225, 30)), 2);

  RunResult deep = Run({"A:", "C:\\MISSING\\DEEP", "/S", "/B"}, "y");
  EXPECT_EQ(deep.exitCode, 1);
  ASSERT_GE(deep.lines.size(), 2u);
  EXPECT_EQ(deep.lines[deep.lines.size() - 2], "Path not found") << deep.out;
}

TEST_F(Roads, RelativeDestinationIsBelowTheCurrentDirectory) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  std::filesystem::create_directory(driveC() / "SUB");
  RunResult r = Run({"A:", "SUB\\OUT", "/M", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "SUB" / "OUT" / "A.TXT"), "hello");
}

TEST_F(Roads, DotDotNeverLeavesTheDrive) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  RunResult r = Run({"A:", "C:\\..\\..\\OUT", "/M", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "OUT" / "A.TXT"), "hello");
  EXPECT_FALSE(std::filesystem::exists(root_ / "OUT"));
}

TEST_F(Roads, StarTakesTheFirstSet) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {}, "BACKUP");
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"B.TXT", "other"}}}), {}, "ZZZ");
  RunResult r = Run({"A:*", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(HasLine(r, "Reading from A:\\BACKUP.V01")) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "A.TXT"), "hello");
}

TEST_F(Roads, StarWithoutASetAbortsWithTheCueEvenWithS) {
  RunResult r = Run({"A:*", "/S"});
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> tail = {"No .V01 file found on A:\\", "Vexilrestore aborted."};
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(std::vector(r.lines.end() - 2, r.lines.end()), tail) << r.out;
  EXPECT_EQ(r.tones, (std::vector<std::pair<int, int>>{{300, 100}, {200, 100}, {100, 100}}));
}

TEST_F(Roads, NamedSetAndTypedExtension) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {}, "LONGARCH");
  RunResult r = Run({"a:longarchive.v03", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(HasLine(r, "Reading from A:\\LONGARCH.V01")) << r.out;
}

TEST_F(Roads, ShortSpaceQuestion) {
  SetSpec set{{{"A.TXT", "hello"}}};
  set.totalBytes = 0xFFFFFFFFu;
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult no = Run({"A:", "/S", "/B"}, "n");
  EXPECT_EQ(no.exitCode, 1);
  // The question comes while the summary line is still open; the empty line ends it.
  std::vector<std::string> tail = {"Total destination space needed  : 42949672",
                                   "Make some space on your destination then come back and see me.",
                                   "Vexilrestore aborted."};
  ASSERT_GE(no.lines.size(), 3u);
  EXPECT_EQ(std::vector(no.lines.end() - 3, no.lines.end()), tail) << no.out;
  bool asked = false;
  for (const auto& l : no.lines) {
    if (l.rfind("You are short by ", 0) == 0 && l.size() == 17 + 8 + 23 &&
        l.substr(25) == " bytes. Continue? (y/n)") {
      asked = true;
    }
  }
  EXPECT_TRUE(asked) << no.out;
  EXPECT_FALSE(std::filesystem::exists(driveC() / "A.TXT"));

  RunResult yes = Run({"A:", "/S", "/B"}, "y");
  EXPECT_EQ(yes.exitCode, 0) << yes.out;
  EXPECT_FALSE(HasLine(yes, "Time to Devexil.........."));
  EXPECT_EQ(ReadFile(driveC() / "A.TXT"), "hello");
}

TEST_F(Roads, DestinationChoices) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  std::filesystem::create_directory(driveA() / "sets");
  struct Case {
    const char* argument2;
    const char* question;  // the normalised path named in the question
  };
  const Case cases[] = {
      {"C:\\new", "C:\\NEW\\"}, {"c:\\NEW\\", "C:\\NEW\\"},
      {"A:SUB", "A:\\SUB\\"},  // taken from the root of A:
      {"\\OUT", "C:\\OUT\\"},   {"a:sets\\deep", "A:\\SETS\\DEEP\\"},
  };
  for (const Case& c : cases) {
    RunResult r = Run({"A:", c.argument2, "/S", "/N"}, "n");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(HasLine(r, std::string(c.question) + " does not exist as a path, create(y/n)."))
        << c.argument2 << "\n"
        << r.out;
  }
  // A switch word in place of the destination: the current directory, which
  // exists and is never asked about.
  RunResult r = Run({"A:", "/B", "/S"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "A.TXT"), "hello");
}

TEST_F(Roads, TestingARootLeavesAnEmptyMarkerFile) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  RunResult r = Run({"A:", "A:\\", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveA() / "exists.yes"), "");
  EXPECT_EQ(ReadFile(driveA() / "A.TXT"), "hello");
}

TEST_F(Roads, DestinationTooLongForAPathIsRefused) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}, {"B.TXT", "world"}}}), {});
  const std::string x60(60, 'X');
  // Cut to 64 characters these would lose their final backslash or a level:
  // the files would be written beside the directory, over one another.
  for (std::string argument2 : {"C:\\" + x60 + "Y", x60 + "YZ", "C:\\" + x60 + "\\SUB"}) {
    RunResult r = Run({"A:", argument2, "/S", "/B", "/M"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The reason is cut at 80 characters, a full screen row.
    EXPECT_TRUE(HasLine(r, ("Path too long: " + argument2).substr(0, 80))) << r.out;
    EXPECT_EQ(r.lines.back(), "Vexilrestore aborted.");
    EXPECT_TRUE(std::filesystem::is_empty(driveC())) << argument2;
  }
  // 64 characters with the final backslash still fit.
  RunResult fits = Run({"A:", "C:\\" + x60, "/S", "/B"}, "n");
  const std::string question = "C:\\" + x60 + "\\ does not";
  EXPECT_TRUE(std::any_of(fits.lines.begin(), fits.lines.end(), [&](const std::string& l) {
    return l.rfind(question, 0) == 0;
  })) << fits.out;
}

}  // namespace
}  // namespace dvx::testing
