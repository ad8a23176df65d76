// Every way a run ends early, with its lines and exit code.
#include <cstring>

#include "archive/format/records.h"
#include "tests/fixtures/e2e_fixture.h"
#include "tests/support/bytes.h"

namespace dvx::testing {
namespace {

using Failures = EndToEnd;

std::vector<std::string> After(const RunResult& r, const std::string& line) {
  auto it = std::find(r.lines.begin(), r.lines.end(), line);
  if (it == r.lines.end()) return {};
  return std::vector<std::string>(it + 1, r.lines.end());
}

TEST_F(Failures, DirectoryDamage) {
  struct Case {
    const char* what;
    std::string volume;
    std::vector<std::string> lines;  // after "Reading from A:\VX.V01"
  };
  std::string oneFile = BuildStream(SetSpec{{{"A.TXT", "hello"}}});
  std::string count0 = oneFile;
  count0[0] = 0;
  std::string count513 = oneFile;
  count513[0] = 0x01;
  count513[1] = 0x02;
  const Case cases[] = {
      {"no files",
       count0,
       // 81 characters: the full stop wraps onto the next line.
       {"Getting my directory........Corrupted file. Cannot recover number of files value", ".",
        "Vexilrestore aborted."}},
      {"513 files",
       count513,
       // 81 characters: the full stop wraps onto the next line.
       {"Getting my directory........Corrupted file. Cannot recover number of files value", ".",
        "Vexilrestore aborted."}},
      {"one byte",
       oneFile.substr(0, 1),
       {"Getting my directory........", "File read error: A:\\VX.V01",
        "Corrupted file. Cannot recover number of files value.", "Vexilrestore aborted."}},
      {"cut in the total",
       oneFile.substr(0, 4),
       {"Getting my directory........", "File read error: A:\\VX.V01",
        "Corrupted file. Cannot recover total space value.", "Vexilrestore aborted."}},
      {"cut in the options",
       oneFile.substr(0, 8),
       {"Getting my directory........", "File read error: A:\\VX.V01",
        "Corrupted file. Cannot recover setup options.", "Vexilrestore aborted."}},
      {"12 bytes with a count of 1",
       oneFile.substr(0, 12),
       {"Getting my directory........", "File read error: A:\\VX.V01",
        "Corrupted file. Cannot recover my directory.", "Vexilrestore aborted."}},
  };
  for (const Case& c : cases) {
    WriteFile(driveA() / "VX.V01", c.volume);
    RunResult r = Run({"A:", "/S", "/B"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(After(r, "Reading from A:\\VX.V01"), c.lines) << c.what << "\n" << r.out;
  }
}

TEST_F(Failures, RecordSplitAcrossVolumes) {
  SetSpec set{{{"A.TXT", "hello"}}};
  std::string stream = BuildStream(set);
  WriteVolumes(driveA(), stream, {DirectoryEnd(set) + 2});
  RunResult r = Run({"A:", "/S", "/B"}, "\n");
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> tail = {
      "Vexilrestoring A.TXT        to C:\\                          %0.00            1",
      "File read error: A:\\VX.V01", "Cannot recover block record: A.TXT in A:\\VX.V01",
      "Vexilrestore aborted."};
  ASSERT_GE(r.lines.size(), 4u);
  EXPECT_EQ(std::vector(r.lines.end() - 4, r.lines.end()), tail) << r.out;
}

TEST_F(Failures, BlocksBeyondTheLimitsAreIntegrityErrors) {
  struct Case {
    const char* what;
    uint16_t unpacked;
    uint16_t stored;
    uint32_t size;
  };
  const Case cases[] = {
      {"raw block above 31,744", 40000, 40000, 40000},
      {"packed block above 21,504 stored", 30000, 21505, 30000},
      {"unpacked above 31,744", 31745, 100, 31745},
      {"block longer than what is left of the file", 10, 10, 5},
      {"packed block of length 0", 0, 5, 5},
  };
  for (const Case& c : cases) {
    std::string stream = OneBlockStream(c.size, c.unpacked, std::string(c.stored, 'x'));
    WriteFile(driveA() / "VX.V01", stream);
    RunResult r = Run({"A:", "/S", "/B"});
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.out;
    ASSERT_GE(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[r.lines.size() - 2],
              "Integrity error. Cannot recover block: A.TXT in A:\\VX.V01")
        << c.what << "\n"
        << r.out;
    EXPECT_EQ(r.lines.back(), "Vexilrestore aborted.");
  }
}

TEST_F(Failures, CorruptPackedStreamEndsThroughTheFaultReport) {
  // Second code 0x101: beyond the next free code.
  std::string stream = OneBlockStream(9, 9, std::string("\x01\x61\x01", 3));
  WriteFile(driveA() / "VX.V01", stream);
  RunResult r = Run({"A:", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 3) << r.out;
  ASSERT_GE(r.lines.size(), 2u);
  // The closing line overwrites the start of the unfinished progress line.
  EXPECT_EQ(r.lines[r.lines.size() - 2].rfind("Vexilrestore aborted after Int24.\\   ", 0), 0u)
      << r.out;
  EXPECT_EQ(r.lines.back().rfind("Runtime error #0", 0), 0u) << r.out;
}

// A packed block is unpacked only from its own stored bytes: one whose record
// claims none, or fewer than its codes need, is corrupt even though the
// previous packed block left its codes in the packed area.
TEST_F(Failures, PackedBlockShortOfItsCodesAfterAnotherEndsThroughTheFaultReport) {
  struct Case {
    const char* what;
    size_t keptHalves;  // halves of block 2's stored bytes its record claims and the set holds
  };
  const Case cases[] = {{"no stored bytes", 0}, {"half of them", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileSpec file{"A.TXT", Text(1000, 3) + Text(1000, 4)};
    file.packed = true;
    file.blockBytes = 1000;
    SetSpec set{{file}};
    std::string stream = BuildStream(set);
    size_t record1 = DirectoryEnd(set);
    size_t stored1 = GetLe16(stream, record1 + 2);
    size_t record2 = record1 + kBlockRecordBytes + stored1;
    size_t stored2 = GetLe16(stream, record2 + 2);
    ASSERT_LT(stored1, 1000u);
    ASSERT_LT(stored2, 1000u);
    size_t keep = stored2 * c.keptHalves / 2;
    PutLe16(stream, record2 + 2, static_cast<uint16_t>(keep));
    stream.resize(record2 + kBlockRecordBytes + keep);
    WriteFile(driveA() / "VX.V01", stream);
    RunResult r = Run({"A:", "/S", "/B"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_FALSE(HasLine(r, "Task completed.")) << r.out;
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2].rfind("Vexilrestore aborted after Int24.", 0), 0u)
        << r.out;
    EXPECT_EQ(r.lines.back(), "Runtime error #0: Corrupt packed block") << r.out;
    // The first block is restored; nothing of the second.
    EXPECT_EQ(ReadFile(driveC() / "A.TXT"), file.data.substr(0, 1000));
  }
}

TEST_F(Failures, OutputThatCannotBeCreated) {
  WriteVolumes(driveA(), BuildStream(SetSpec{{{"A.TXT", "hello"}}}), {});
  std::filesystem::create_directory(driveC() / "A.TXT");
  RunResult r = Run({"A:", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_GE(r.lines.size(), 2u);
  // The reason follows the unfinished progress line at the cursor.
  EXPECT_EQ(r.lines[r.lines.size() - 2],
            "Vexilrestoring A.TXT        to C:\\File Creation error: C:\\A.TXT")
      << r.out;
}

TEST_F(Failures, DirectoryNamesThatAreNoPlainFileNamesAreRefused) {
  const std::string bad[] = {"..\\EVIL.TXT", "../EVIL",     "C:EVIL", "*.TXT", "",      ".", "..",
                             "A B",          "TOOLONGNAME", "A.TXTX", "A.B.C", "A\x01", "X."};
  for (const std::string& name : bad) {
    std::filesystem::remove_all(driveC());
    std::filesystem::create_directories(driveC() / "OUT");
    SetSpec set{{{"GOOD.TXT", "fine"}, {name, "evil"}}};
    WriteVolumes(driveA(), BuildStream(set), {});
    RunResult r = Run({"A:", "C:\\OUT", "/S", "/B"});
    EXPECT_EQ(r.exitCode, 1) << name;
    std::string shown = name;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    std::string expected =
        "Getting my directory........Corrupted file. Bad name, entry 2: " + shown;
    while (expected.back() == ' ') expected.pop_back();
    EXPECT_TRUE(HasLine(r, expected)) << name << "\n" << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(driveC() / "OUT")) << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(driveC()), {}), 1) << name;
  }
}

TEST_F(Failures, ThirteenByteNameWithoutNulIsRefused) {
  SetSpec set{{{"ABCDEFGH.TXTX", "x"}}};  // fills all 13 bytes
  set.files[0].name = "ABCDEFGHI.TXT";
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult r = Run({"A:", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(
      HasLine(r, "Getting my directory........Corrupted file. Bad name, entry 1: ABCDEFGHI.TXT"))
      << r.out;
}

// Two digits name 99 volumes at most: data still to come at the end of
// volume 99 mean a damaged set, not a prompt for a 100th disk.
TEST_F(Failures, StreamRunningOnPastVolume99) {
  SetSpec set{{{"A.TXT", std::string(200, 'x')}}};
  std::string stream = BuildStream(set);
  std::vector<size_t> cuts;
  for (size_t i = 0; i < 99; ++i) cuts.push_back(DirectoryEnd(set) + 5 + i);
  WriteVolumes(driveA(), stream, cuts);
  RunResult r = Run({"A:", "/S", "/B"}, std::string(120, '\n'));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(HasLine(r, "Insert disk 99 or hit <esc> to quit.")) << r.out;
  EXPECT_FALSE(HasLine(r, "Insert disk 100 or hit <esc> to quit.")) << r.out;
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(std::vector(r.lines.end() - 3, r.lines.end()),
            (std::vector<std::string>{
                "Vexilrestoring A.TXT        to C:\\                          %0.00            1",
                "Integrity error. The set runs on past A:\\VX.V99", "Vexilrestore aborted."}))
      << r.out;
}

}  // namespace
}  // namespace dvx::testing

namespace dvx::testing {
namespace {

// Destination and name together longer than a DOS path: refused before anything
// is written, never cut (cut, README.TXT and README.DOC would land in one file).
TEST_F(Failures, DestinationPlusNameLongerThanAPathIsRefused) {
  SetSpec set{{{"README.TXT", "first"}, {"README.DOC", "second"}}};
  WriteVolumes(driveA(), BuildStream(set), {});
  const std::string dir(52, 'D');  // C:\ + 52 + \ = 56, plus 10 = 66 characters
  RunResult r = Run({"A:", "C:\\" + dir, "/M", "/S", "/B"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  std::vector<std::string> tail = {"Getting my directory........",
                                   "Destination path too long for README.TXT",
                                   "Vexilrestore aborted."};
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(std::vector(r.lines.end() - 3, r.lines.end()), tail) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(driveC() / dir));

  const std::string fits(50, 'F');  // 56 + 8 = 64 characters: restored
  set.files = {{"README.T", "first"}};
  WriteVolumes(driveA(), BuildStream(set), {});
  RunResult ok = Run({"A:", "C:\\" + fits.substr(0, 51), "/M", "/S", "/B"});
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_EQ(ReadFile(driveC() / fits.substr(0, 51) / "README.T"), "first");
}

}  // namespace
}  // namespace dvx::testing

namespace dvx::testing {
namespace {

// Standard output without a reader (dvx ... | head -3): the screen is lost,
// the restore is not. It goes on silently and ends with the code it earned.
TEST_F(Failures, ClosedStandardOutputLosesOnlyTheScreen) {
  struct Case {
    const char* what;
    bool corrupt;      // the last block's code stream is damaged
    std::string keys;  // for the prompt for disk 2
    int code;
  };
  const Case cases[] = {
      {"completed", false, "\n", 0},
      {"input ended at the prompt for disk 2", false, "", 4},
      {"corrupt packed block", true, "\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(driveA());
    std::filesystem::remove_all(driveC());
    std::filesystem::create_directories(driveC());
    FileSpec text{"TEXT.TXT", Text(3 * kMaxBlockBytes + 10)};
    text.packed = true;
    SetSpec set{{{"ONE.BIN", Binary(40000)}, {"TWO.TXT", Text(500)}, text}};
    std::string stream = BuildStream(set);
    if (c.corrupt) stream[stream.size() - 40] = static_cast<char>(0xF0);
    WriteVolumes(driveA(), stream, {stream.size() - 100});  // inside TEXT.TXT
    RunOptions o;
    o.args = {"A:", "C:\\OUT", "/M", "/B", "/S"};
    o.keys = c.keys;
    o.env["DVX_DRIVE_A"] = driveA().string();
    o.cwd = driveC();
    o.outputClosed = true;
    RunResult r = RunDvx(o);
    EXPECT_EQ(r.exitCode, c.code);
    const size_t restored = c.code == 0 ? 3 : 2;
    for (size_t i = 0; i < restored; ++i) {
      EXPECT_TRUE(ReadFile(driveC() / "OUT" / set.files[i].name) == set.files[i].data)
          << set.files[i].name;
    }
  }
}

}  // namespace
}  // namespace dvx::testing
