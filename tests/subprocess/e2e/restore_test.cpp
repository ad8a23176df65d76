// The program end to end: a set on drive A:, keys on standard input, the
// transcript on standard output, the restored files on drive C:.
#include <cstring>

#include "archive/format/records.h"
#include "tests/fixtures/e2e_fixture.h"

namespace dvx::testing {
namespace {

const char* kTitle = "Vexilrestore Ver. 1.01 -- Super file devexil/restore.";
const char* kNotice = "DVX 1.01, rebuilt for modern machines by the DVX developers.";
const char* kHint = "Hit <escape> to exit at any time. DVX<return> gets you help.";
const char* kHeadings =
    "                                                          Complete        Disk";

std::string Progress(const std::string& name, const std::string& dest, const std::string& pct,
                     int disk) {
  std::string line = "Vexilrestoring " + name + std::string(12 - name.size(), ' ') + " to " + dest;
  line.resize(58, ' ');
  line += pct + ", done.";
  line.resize(76, ' ');
  line += (disk < 10 ? " " : "") + std::to_string(disk);
  return line;
}

using Restore = EndToEnd;

TEST_F(Restore, TypicalRunAcrossTwoVolumesLineByLine) {
  SetSpec set;
  set.files = {{"README.TXT", Text(5000), 0x69B5, 0x1EE4, true},
               {"A.TXT", "hello", 0x0000, 0x2821, false},
               {"EMPTY.DAT", "", 0x1234, 0x32CF, false}};
  std::string stream = BuildStream(set);
  WriteVolumes(driveA(), stream, {stream.size() / 2});

  RunResult r = Run({"A:", "C:\\NEW", "/M"}, "\n\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> expected = {
      kTitle,
      kNotice,
      kHint,
      "Insert disk 1 or hit <esc> to quit.",
      "Hit enter to continue",
      "Reading from A:\\VX.V01",
      "Getting my directory........Done.",
      "",
      "Total number of files in archive: 3",
      "Total destination space needed  : 5005      Destination space is available.",
      "Time to Devexil..........",
      "",
      kHeadings,
      "Insert disk 2 or hit <esc> to quit.",
      "Hit enter to continue",
      Progress("README.TXT", "C:\\NEW\\", "100.00%", 1),
      Progress("A.TXT", "C:\\NEW\\", "100.00%", 2),
      Progress("EMPTY.DAT", "C:\\NEW\\", "100.00%", 2),
      "Task completed.",
  };
  EXPECT_EQ(r.lines, expected) << r.out;

  for (const auto& f : set.files) {
    auto path = driveC() / "NEW" / f.name;
    EXPECT_EQ(ReadFile(path), f.data) << f.name;
    EXPECT_EQ(Stamp(path), std::make_pair(f.time, f.date)) << f.name;
  }
  // Disk cue per volume, a tick per block, the rising completion cue at the end.
  std::vector<std::pair<int, int>> disk = {{500, 100}, {250, 100}};
  ASSERT_GE(r.tones.size(), 4u);
  EXPECT_EQ(std::vector(r.tones.begin(), r.tones.begin() + 2), disk);
  EXPECT_EQ(std::vector(r.tones.end() - 2, r.tones.end()),
            (std::vector<std::pair<int, int>>{{250, 100}, {500, 100}}));
  EXPECT_EQ(std::count(r.tones.begin(), r.tones.end(), std::make_pair(1000, 3)), 3);
}

TEST_F(Restore, SilentWithSAndNoPromptForVolumeOneWithB) {
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult r = Run({"A:", "/S", "/B"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(HasLine(r, "Insert disk 1 or hit <esc> to quit.")) << r.out;
  EXPECT_TRUE(r.tones.empty());
  EXPECT_EQ(ReadFile(driveC() / "A.TXT"), "hello");
  EXPECT_TRUE(HasLine(r, Progress("A.TXT", "C:\\", "100.00%", 1))) << r.out;
}

TEST_F(Restore, DiskCueSoundsWithBButNoPrompt) {
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult r = Run({"A:", "/B"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_GE(r.tones.size(), 2u);
  EXPECT_EQ(r.tones[0], std::make_pair(500, 100));
  EXPECT_EQ(r.tones[1], std::make_pair(250, 100));
}

// Where a volume may end: the cuts of the format, each restored whole.
TEST_F(Restore, EveryValidCutRestores) {
  SetSpec set;
  set.files = {{"BIG.BIN", Binary(70000), 0x69B5, 0x1EE4, true, 20000},
               {"RAW.BIN", Binary(40000, 3), 0x69B5, 0x1EE4, false, 31744},
               {"A.TXT", "hello"}};
  std::string stream = BuildStream(set);
  size_t dirEnd = DirectoryEnd(set);
  struct Case {
    const char* what;
    std::vector<size_t> cuts;
  };
  const Case cases[] = {
      {"volume ends right after the directory", {dirEnd}},
      {"record is the last 4 bytes of a volume", {dirEnd + 4}},
      {"data spans three volumes", {dirEnd + 100, dirEnd + 200}},
      {"many small volumes",
       {dirEnd + 1000, dirEnd + 5000, dirEnd + 9000, dirEnd + 30000, dirEnd + 60000}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(driveA());
    std::filesystem::remove_all(driveC() / "OUT");
    WriteVolumes(driveA(), stream, c.cuts);
    std::string keys(c.cuts.size() + 1, '\n');
    RunResult r = Run({"A:", "C:\\OUT", "/M", "/S"}, keys);
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    for (const auto& f : set.files) {
      EXPECT_EQ(ReadFile(driveC() / "OUT" / f.name), f.data) << c.what << " " << f.name;
    }
    EXPECT_TRUE(
        HasLine(r, "Insert disk " + std::to_string(c.cuts.size() + 1) + " or hit <esc> to quit."))
        << c.what;
  }
}

// The disk number is shown before the volume switch of a block: a file whose
// blocks all lie in volume 2 still shows 1 when volume 1 ended exactly after
// the previous file's data, and the next file shows 2.
TEST_F(Restore, DiskNumberChangesAtTheBlockAfterTheSwitch) {
  SetSpec set{{{"A.TXT", "hello"}, {"B.TXT", "world"}, {"C.TXT", "again"}}};
  std::string stream = BuildStream(set);
  WriteVolumes(driveA(), stream, {DirectoryEnd(set) + 4 + 5});
  RunResult r = Run({"A:", "C:\\OUT", "/M", "/S", "/B"}, "\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> tail = {
      Progress("A.TXT", "C:\\OUT\\", "100.00%", 1),
      "Insert disk 2 or hit <esc> to quit.",
      "Hit enter to continue",
      Progress("B.TXT", "C:\\OUT\\", "100.00%", 1),
      Progress("C.TXT", "C:\\OUT\\", "100.00%", 2),
      "Task completed.",
  };
  ASSERT_GE(r.lines.size(), tail.size());
  EXPECT_EQ(std::vector(r.lines.end() - static_cast<long>(tail.size()), r.lines.end()), tail)
      << r.out;
  EXPECT_EQ(ReadFile(driveC() / "OUT" / "B.TXT"), "world");
}

// Unequal lengths alone mark a packed block, whichever is the longer; a code
// stream is read only as far as the unpacked length needs.
TEST_F(Restore, UnequalLengthsMeanPacked) {
  struct Case {
    const char* what;
    std::string stored;
    uint16_t unpacked;
    std::string expected;
  };
  const Case cases[] = {
      {"two bytes packed into three", std::string("\x00\x61\x62", 3), 2, "ab"},
      {"a code equal to the next free code", std::string("\x01\x61\x00\x00\x61", 5), 4, "aaaa"},
      {"codes after the length ignored", std::string("\x01\x61\x00\x00\x61", 5), 3, "aaa"},
      {"raw when equal, whatever the bytes", std::string("\x01\x61\x00", 3), 3,
       std::string("\x01\x61\x00", 3)},
  };
  for (const Case& c : cases) {
    WriteFile(driveA() / "VX.V01", OneBlockStream(c.unpacked, c.unpacked, c.stored));
    RunResult r = Run({"A:", "/S", "/B"});
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(ReadFile(driveC() / "A.TXT"), c.expected) << c.what;
  }
}

TEST_F(Restore, VolumesAreOpenedReadOnly) {
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  std::filesystem::permissions(
      driveA() / "VX.V01", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  RunResult r = Run({"A:", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "A.TXT"), "hello");
}

TEST_F(Restore, ExistingFileIsReplaced) {
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  WriteFile(driveC() / "A.TXT", "an older and longer text");
  RunResult r = Run({"A:", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "A.TXT"), "hello");
}

TEST_F(Restore, EscapeAtDiskPromptAborts) {
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult r = Run({"A:"}, "\x1b");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.lines.back(), "Vexilrestore aborted.") << r.out;
  // The falling abort cue.
  EXPECT_EQ(std::vector(r.tones.end() - 3, r.tones.end()),
            (std::vector<std::pair<int, int>>{{300, 100}, {200, 100}, {100, 100}}));
  EXPECT_FALSE(std::filesystem::exists(driveC() / "A.TXT"));
}

TEST_F(Restore, MissingVolumeAsksAgainUntilEscape) {
  SetSpec set;
  set.files = {{"A.TXT", Text(3000)}};
  std::string stream = BuildStream(set);
  WriteVolumes(driveA(), stream, {DirectoryEnd(set) + 100});
  std::filesystem::remove(driveA() / "VX.V02");
  WriteFile(driveA() / "VX.V02", "");  // an empty volume counts as missing
  RunResult r = Run({"A:", "/S"}, "\n\n\n\x1b");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(),
                       "Cannot find A:\\VX.V02. Swap disks or hit <esc> to quit."),
            2)
      << r.out;
  // The closing line overwrites the start of the unfinished progress line.
  EXPECT_EQ(r.lines.back().rfind("Vexilrestore aborted.       to C:\\", 0), 0u) << r.out;
}

TEST_F(Restore, InputEndingAtAPromptEndsTheRun) {
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult r = Run({"A:", "/S"}, "");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(HasLine(r, "End of input while waiting for a key.")) << r.out;
}

}  // namespace
}  // namespace dvx::testing
