// dvxtool end to end: sets made by the packer, read from every kind of
// source, listed, tested, extracted and converted through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dvx_version.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/e2e_fixture.h"
#include "tests/support/shell.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto Have = HaveTool;

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

std::vector<HostFile> MixedFiles() {
  return {{"README.TXT", Text(100000, 3), Utc(1994, 3, 15, 10, 30, 0)},
          {"PROG.EXE", Binary(50000, 4), Utc(1995, 7, 4, 13, 13, 42)},
          {"EMPTY.DAT", "", Utc(1990, 1, 1, 0, 0, 0)},
          {"A", "x", Utc(2001, 12, 31, 23, 59, 58)}};
}

// The documented JSON shapes.
const Json kVolumeShape = {{"number", "number"}, {"status", "string"}};
const Json kErrorShape = {{"fault", "string"},   {"message", "string"}, {"volume", "number?"},
                          {"offset", "number?"}, {"file", "string?"},   {"block", "number?"}};
const Json kListShape = {
    {"command", "string"},
    {"set", "string"},
    {"header", {{"file_count", "number"}, {"total_bytes", "number"}}},
    {"volumes", Json::array({kVolumeShape})},
    {"files", Json::array({{{"name", "string"},
                            {"size", "number"},
                            {"date", "string?"},
                            {"volume", "number?"},
                            {"stored", "number?"},
                            {"blocks", "number?"}}})},
    {"totals", {{"files", "number"}, {"size", "number"}, {"stored", "number?"}}},
    {"errors", Json::array({kErrorShape})},
    {"ok", "boolean"}};
const Json kTestShape = {{"command", "string"},
                         {"set", "string"},
                         {"volumes", Json::array({kVolumeShape})},
                         {"files", Json::array({{{"name", "string"},
                                                 {"size", "number"},
                                                 {"status", "string"},
                                                 {"errors", Json::array({kErrorShape})}}})},
                         {"errors", Json::array({kErrorShape})},
                         {"ok", "boolean"}};
const Json kExtractShape = {{"command", "string"},
                            {"set", "string"},
                            {"volumes", Json::array({kVolumeShape})},
                            {"files", Json::array({{{"name", "string"},
                                                    {"size", "number"},
                                                    {"status", "string"},
                                                    {"path", "string?"},
                                                    {"errors", Json::array({kErrorShape})}}})},
                            {"unmatched_patterns", Json::array({"string"})},
                            {"errors", Json::array({kErrorShape})},
                            {"ok", "boolean"}};
const Json kConvertShape = {
    {"command", "string"},
    {"set", "string"},
    {"output", "string"},
    {"format", "string"},
    {"volumes", Json::array({kVolumeShape})},
    {"files", Json::array({{{"name", "string"}, {"size", "number"}, {"status", "string"}}})},
    {"errors", Json::array({kErrorShape})},
    {"ok", "boolean"}};

class DvxtoolCli : public DvxtoolTest {};

// Each kind of set from each kind of source comes back byte for byte with
// its stamps, and nothing is said on standard error.
TEST_F(DvxtoolCli, ExtractsEveryKindOfSetFromEverySource) {
  struct SetKind {
    const char* what;
    uint32_t volumeBytes;
    bool store;
  };
  const SetKind kinds[] = {{"packed, one volume", 0, false},
                           {"raw, one volume", 0, true},
                           {"packed, 20000-byte volumes", 20000, false},
                           {"raw, 9000-byte volumes", 9000, true}};
  std::vector<HostFile> files = MixedFiles();
  int kindIndex = 0;
  for (const SetKind& kind : kinds) {
    fs::path work = dir / ("kind" + std::to_string(kindIndex++));
    std::vector<std::string> volumes = MakeSet(work, files, kind.volumeBytes, kind.store);
    ASSERT_FALSE(volumes.empty());
    std::vector<std::string> shuffled = volumes;
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + static_cast<long>(shuffled.size() / 2),
                shuffled.end());
    struct SourceKind {
      std::string what;
      std::vector<std::string> args;
    };
    std::vector<SourceKind> sources = {{"folder", {(work / "set").string()}},
                                       {"loose files, shuffled", shuffled}};
    if (Have("bsdtar")) {
      for (const char* container : {"zip", "tar.gz", "7z"}) {
        ASSERT_EQ(Shell("cd '" + (work / "set").string() + "' && bsdtar -a -cf ../set." +
                        container + " *"),
                  0);
        sources.push_back({container, {(work / ("set." + std::string(container))).string()}});
      }
      ASSERT_EQ(
          Shell("cd '" + (work / "set").string() + "' && bsdtar --format iso9660 -cf ../set.iso *"),
          0);
      sources.push_back({"iso", {(work / "set.iso").string()}});
    }
    for (const SourceKind& source : sources) {
      SCOPED_TRACE(std::string(kind.what) + " from " + source.what);
      fs::path out = work / ("out-" + std::to_string(&source - sources.data()));
      std::vector<std::string> args = {"extract", "-C", out.string()};
      args.insert(args.end(), source.args.begin(), source.args.end());
      ToolResult r = RunTool(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "Extracted 4 files, 150,001 bytes, into " + out.string() + ".\n");
      ExpectRestored(out, files);
      ToolResult t = RunTool({"test", "--quiet", source.args[0]});
      if (source.args.size() == 1) {
        EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
      }
    }
  }
}

TEST_F(DvxtoolCli, HandlesTheLargestDirectory) {
  std::vector<HostFile> files;
  for (int i = 0; i < 512; ++i) {
    files.push_back({"F" + std::to_string(i) + ".TXT", Text(static_cast<size_t>(i * 7), i),
                     Utc(1999, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i % 30) * 2)});
  }
  MakeSet(dir, files, 360 * 1024);
  ToolResult list = RunTool({"list", "--json", (dir / "set").string()});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  Json doc = list.json();
  ExpectShape(doc, kListShape);
  EXPECT_EQ(doc["header"]["file_count"], 512);
  ASSERT_EQ(doc["files"].size(), 512u);
  EXPECT_EQ(doc["files"][511]["name"], "F511.TXT");
  ToolResult r = RunTool({"extract", "-C", (dir / "out").string(), (dir / "set").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectRestored(dir / "out", files);
}

TEST_F(DvxtoolCli, ListsNamesSizesStampsVolumesAndTotals) {
  std::vector<HostFile> files = MixedFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 20000);
  ASSERT_GE(volumes.size(), 4u);
  ToolResult r = RunTool({"list", "--json", (dir / "set").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json doc = r.json();
  ExpectShape(doc, kListShape);
  EXPECT_EQ(doc["command"], "list");
  EXPECT_EQ(doc["set"], "VX");
  EXPECT_EQ(doc["header"]["total_bytes"], 150001);
  ASSERT_EQ(doc["files"].size(), 4u);
  EXPECT_EQ(doc["files"][0]["name"], "README.TXT");
  EXPECT_EQ(doc["files"][0]["size"], 100000);
  EXPECT_EQ(doc["files"][0]["date"], "1994-03-15T10:30:00");
  EXPECT_EQ(doc["files"][0]["volume"], 1);
  EXPECT_EQ(doc["files"][3]["date"], "2001-12-31T23:59:58");
  EXPECT_EQ(doc["files"][2]["stored"], 4);  // an empty file is its record
  EXPECT_EQ(doc["files"][2]["blocks"], 1);
  uint64_t stored = 0;
  for (const Json& f : doc["files"]) stored += f["stored"].get<uint64_t>();
  uint64_t streamBytes = 0;
  for (const std::string& v : volumes) streamBytes += fs::file_size(v);
  EXPECT_EQ(stored, streamBytes - (11 + 21 * 4));
  EXPECT_EQ(doc["totals"]["stored"], stored);
  EXPECT_EQ(doc["totals"]["size"], 150001);
  EXPECT_EQ(doc["volumes"].size(), volumes.size());
  EXPECT_EQ(doc["files"][3]["volume"], volumes.size());

  // A stray volume after the end of the stream is no part of the set.
  WriteFile(dir / "set" / "VX.V09", "stray");
  Json stray = RunTool({"list", "--json", (dir / "set").string()}).json();
  ASSERT_EQ(stray["volumes"].size(), volumes.size() + 1);
  EXPECT_EQ(stray["volumes"].back()["number"], 9);
  EXPECT_EQ(stray["volumes"].back()["status"], "unused");
  EXPECT_TRUE(stray["ok"].get<bool>());

  ToolResult text = RunTool({"list", (dir / "set").string()});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("README.TXT       100000  1994-03-15 10:30:00       1"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("4 files, 150001 bytes"), std::string::npos) << text.out;
}

// Volume 1 alone: the whole directory is listed; what lies beyond is
// unknown and the missing volume is named, with the files it holds.
TEST_F(DvxtoolCli, ListsFromVolumeOneAloneAndNamesTheMissingVolume) {
  std::vector<HostFile> files = MixedFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 20000);
  ToolResult r = RunTool({"list", "--json", volumes[0]});
  EXPECT_EQ(r.exitCode, 1);
  Json doc = r.json();
  ExpectShape(doc, kListShape);
  ASSERT_EQ(doc["files"].size(), 4u);
  // README.TXT packs into volume 1; PROG.EXE is the first file past it.
  EXPECT_EQ(doc["files"][0]["volume"], 1);
  EXPECT_FALSE(doc["files"][0]["stored"].is_null());
  EXPECT_TRUE(doc["files"][1]["stored"].is_null());
  EXPECT_TRUE(doc["files"][3]["volume"].is_null());
  ASSERT_EQ(doc["volumes"].size(), 2u);
  EXPECT_EQ(doc["volumes"][1]["status"], "missing");
  EXPECT_EQ(doc["volumes"][1]["unreadable_files"], Json::array({"PROG.EXE", "EMPTY.DAT", "A"}));
  EXPECT_EQ(doc["errors"][0]["fault"], "missing-volume");
  EXPECT_FALSE(doc["ok"].get<bool>());
  ToolResult text = RunTool({"list", volumes[0]});
  EXPECT_NE(text.err.find("volume 2 (VX.V02) is missing"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("PROG.EXE and the 2 files after it cannot be read"), std::string::npos)
      << text.err;
}

TEST_F(DvxtoolCli, TestReportsEveryFileOfASoundSet) {
  MakeSet(dir, MixedFiles(), 20000);
  ToolResult r = RunTool({"test", "--json", (dir / "set").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json doc = r.json();
  ExpectShape(doc, kTestShape);
  EXPECT_TRUE(doc["ok"].get<bool>());
  for (const Json& f : doc["files"]) EXPECT_EQ(f["status"], "ok") << f.dump();
  ToolResult text = RunTool({"test", (dir / "set").string()});
  // It says what was checked, and never more: bytes stored unpacked have
  // nothing to be checked by.
  EXPECT_EQ(text.out,
            "README.TXT: ok\nPROG.EXE: ok\nEMPTY.DAT: ok\nA: ok\n"
            "4 files checked: every packed block decoded to its length, every length fits the "
            "directory.\n"
            "50,001 bytes are stored unpacked and cannot be checked (the format has no "
            "checksum).\n");
}

TEST_F(DvxtoolCli, ExtractJsonAndStdout) {
  std::vector<HostFile> files = MixedFiles();
  MakeSet(dir, files, 20000);
  ToolResult r =
      RunTool({"extract", "--json", "-C", (dir / "out").string(), (dir / "set").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json doc = r.json();
  ExpectShape(doc, kExtractShape);
  EXPECT_EQ(doc["files"][0]["status"], "extracted");
  EXPECT_EQ(doc["files"][0]["path"], (dir / "out" / "README.TXT").string());

  ToolResult one = RunTool({"extract", "--stdout", (dir / "set").string(), "--", "prog.exe"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_TRUE(one.out == files[1].data);
  ToolResult two = RunTool({"extract", "--stdout", (dir / "set").string(), "--", "*.*"});
  EXPECT_EQ(two.exitCode, 2);
  EXPECT_EQ(two.out, "");
  EXPECT_NE(two.err.find("--stdout writes exactly one file, and 4 match"), std::string::npos)
      << two.err;
}

// DOS and shell wildcards, both case-blind, pick the files to extract.
TEST_F(DvxtoolCli, PatternsSelectFiles) {
  MakeSet(dir, MixedFiles(), 0);
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> extracted;
    int exitCode;
  };
  const Case cases[] = {
      {{"*.txt"}, {"README.TXT"}, 0},
      {{"*.*"}, {"A", "EMPTY.DAT", "PROG.EXE", "README.TXT"}, 0},  // DOS: takes A too
      {{"?"}, {"A"}, 0},
      {{"[pe]*"}, {"EMPTY.DAT", "PROG.EXE"}, 0},
      {{"readme.txt", "a"}, {"A", "README.TXT"}, 0},
      {{"*.doc", "a"}, {"A"}, 1},  // a pattern that matches nothing
  };
  int n = 0;
  for (const Case& c : cases) {
    fs::path out = dir / ("out" + std::to_string(n++));
    std::vector<std::string> args = {"extract", "-C", out.string(), (dir / "set").string(), "--"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    ToolResult r = RunTool(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.extracted);
  }
}

// The converted archive, read back by the usual tools, holds the same
// names, bytes and times.
TEST_F(DvxtoolCli, ConvertsToArchivesTheUsualToolsRead) {
  std::vector<HostFile> files = MixedFiles();
  MakeSet(dir, files, 20000);
  struct Case {
    std::string name;
    std::string format;
    std::string tool;    // needed to read it back
    std::string unpack;  // command that unpacks $A into the current directory
  };
  const Case cases[] = {
      {"out.tar", "tar", "bsdtar", "bsdtar -xf \"$A\""},
      {"out.tar.gz", "tar.gz", "bsdtar", "bsdtar -xf \"$A\""},
      {"out.tar.xz", "tar.xz", "bsdtar", "bsdtar -xf \"$A\""},
      {"out.zip", "zip", "unzip", "unzip -q \"$A\""},
      {"OUT.ZIP", "zip", "bsdtar", "bsdtar -xf \"$A\""},
      {"out.7z", "7z", "7z", "7z x -bd \"$A\" >/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = dir / c.name;
    ToolResult r = RunTool({"convert", "--json", (dir / "set").string(), "-o", archive.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json doc = r.json();
    ExpectShape(doc, kConvertShape);
    EXPECT_EQ(doc["format"], c.format);
    for (const Json& f : doc["files"]) EXPECT_EQ(f["status"], "converted");
    for (const auto& e : fs::directory_iterator(dir)) {
      EXPECT_EQ(e.path().filename().string().rfind(".dvxtool-", 0), std::string::npos);
    }
    if (!Have(c.tool)) {
      std::printf("%s is not installed: %s not read back\n", c.tool.c_str(), c.name.c_str());
      continue;
    }
    fs::path back = dir / ("back-" + c.name);
    fs::create_directories(back);
    ASSERT_EQ(Shell("cd '" + back.string() + "' && export A='" + archive.string() + "' TZ=UTC && " +
                    c.unpack),
              0);
    ExpectRestored(back, files);
  }
  if (Have("bsdtar")) {
    ToolResult r = RunTool({"convert", (dir / "set").string(), "-o", (dir / "l.tar").string()});
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(Shell("TZ=UTC bsdtar -tvf '" + (dir / "l.tar").string() + "' >'" +
                    (dir / "l.txt").string() + "'"),
              0);
    std::string listing = ReadFile(dir / "l.txt");
    EXPECT_NE(listing.find("100000 Mar 15  1994 README.TXT"), std::string::npos) << listing;
  }
  if (Have("unzip")) {
    ASSERT_EQ(Shell("TZ=UTC unzip -l '" + (dir / "out.zip").string() + "' >'" +
                    (dir / "z.txt").string() + "'"),
              0);
    std::string listing = ReadFile(dir / "z.txt");
    EXPECT_NE(listing.find("100000  1994-03-15 10:30   README.TXT"), std::string::npos) << listing;
  }
  if (Have("7z")) {
    ASSERT_EQ(Shell("TZ=UTC 7z l '" + (dir / "out.7z").string() + "' >'" +
                    (dir / "7.txt").string() + "'"),
              0);
    std::string listing = ReadFile(dir / "7.txt");
    EXPECT_NE(listing.find("1995-07-04 13:13:42 ....A        50000"), std::string::npos) << listing;
  }
}

// Bad command lines and unreadable sources: exit 2 and one clear line.
TEST_F(DvxtoolCli, RefusesBadCommandLinesAndSources) {
  MakeSet(dir, MixedFiles(), 0);
  MakeSet(dir / "b", {{"B.TXT", "b", Utc(2000, 1, 1, 0, 0, 0)}}, 0, false, "OTHER");
  fs::copy(dir / "b" / "set" / "OTHER.V01", dir / "set" / "other.v01");
  fs::create_directories(dir / "nothing");
  WriteFile(dir / "junk.bin", "not an archive at all");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string set = (dir / "set").string();
  const Case cases[] = {
      {{}, "A subcommand is required"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"list"}, "SOURCE is required"},
      {{"list", "--bogus", set}, "--bogus"},
      {{"list", (dir / "missing").string()}, "cannot find " + (dir / "missing").string()},
      {{"list", (dir / "nothing").string()},
       "no archive volumes in " + (dir / "nothing").string() +
           ": looked for volume files (NAME.V01, NAME.V02, ...), floppy and disk images, and "
           "archives (zip, tar, tar.gz, 7z, iso, ...) in it\n"},
      {{"list", (dir / "junk.bin").string()}, "junk.bin: not a set volume, disk image or archive"},
      {{"list", set}, "several sets found: OTHER (1 volume), VX (1 volume); pick one with --set"},
      {{"list", "--set", "NOPE", set}, "no set NOPE found; found: OTHER (1 volume), VX"},
      {{"extract", "--overwrite=sometimes", "--set", "vx", set}, "--overwrite"},
      {{"extract", "--json", "--stdout", "--set", "vx", set}, "--stdout and --json"},
      {{"list", "--set", "vx", set, "--", "A"}, "only extract takes patterns"},
      {{"convert", "--set", "vx", set}, "--output is required"},
      {{"convert", "--set", "vx", set, "-o", (dir / "x.rar").string()}, "cannot tell the format"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ToolResult r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err.rfind("dvxtool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  ToolResult picked = RunTool({"list", "--json", "--set", "other", set});
  EXPECT_EQ(picked.exitCode, 0) << picked.err;
  EXPECT_EQ(picked.json()["files"][0]["name"], "B.TXT");
  ToolResult json = RunTool({"list", "--json", (dir / "nothing").string()});
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_TRUE(json.json()["error"].is_string()) << json.out;
}

TEST_F(DvxtoolCli, HelpForEveryCommandAndVersion) {
  for (std::string command : {"", "list", "test", "extract", "convert"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    if (!command.empty()) args.push_back(command);
    args.push_back("--help");
    ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: dvxtool"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(command), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  ToolResult extract = RunTool({"extract", "--help"});
  for (const char* option : {"--overwrite", "--stdout", "-C", "--json", "--quiet", "--set"}) {
    EXPECT_NE(extract.out.find(option), std::string::npos) << option;
  }
  ToolResult version = RunTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "dvxtool " DVX_VERSION "\n");
}

}  // namespace
}  // namespace dvx::testing

namespace dvx::testing {
namespace {

// Progress goes to standard error on a terminal only, and --quiet drops it.
TEST_F(DvxtoolCli, ProgressOnlyOnATerminal) {
  if (!Have("script")) GTEST_SKIP() << "script is not installed; the terminal test is skipped";
  MakeSet(dir, MixedFiles(), 0);
  auto inTerminal = [&](const std::string& options) {
    std::string command = std::string(DVXTOOL_BINARY) + " test " + options + " '" +
                          (dir / "set").string() + "' >/dev/null";
    Shell("script -qec \"" + command + "\" '" + (dir / "typescript").string() + "' >/dev/null");
    return ReadFile(dir / "typescript");
  };
  std::string shown = inTerminal("");
  EXPECT_NE(shown.find(" of 0.2 MB, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" MB/s, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\x1b[K"), std::string::npos) << shown;  // cleared at the end
  EXPECT_EQ(inTerminal("--quiet").find("MB/s"), std::string::npos);
  ToolResult piped = RunTool({"test", (dir / "set").string()});
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace dvx::testing
