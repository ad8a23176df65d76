// dvxtool extract: what happens to files already in the destination, names
// that must never leave it, and an extract ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/e2e_fixture.h"
#include "tests/fixtures/set_builder.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

class DvxtoolExtract : public DvxtoolTest {};

constexpr auto Touch = WriteStamped;

// A write that fails is reported for the file it belongs to, even when the
// file's blocks are written together at its end; that file is not put in
// place, no temporary file is left, and the other files are extracted.
TEST_F(DvxtoolExtract, AFailedWriteIsReportedForItsFile) {
  const std::vector<HostFile> files = DamageTestFiles();  // T1.TXT is 80,000 bytes
  MakeSet(dir, files, 0);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  ToolResult r = RunToolWithFileLimit({"extract", "-q", "-C", out.string(), (dir / "set").string()},
                                      dir, 50000);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("T1.TXT: cannot write: File too large"), std::string::npos) << r.err;
  ExpectRestored(out, {files[1], files[2], files[3]});
}

// An existing file is kept by default (reported, exit 1), replaced with
// always, and with older only when it is older than the archived one.
TEST_F(DvxtoolExtract, OverwritePolicy) {
  const std::time_t archived = Utc(1995, 7, 4, 13, 13, 42);
  MakeSet(dir, {{"A.TXT", "archived", archived}}, 0);
  struct Case {
    const char* policy;  // nullptr: the default
    std::time_t existing;
    const char* status;
    bool replaced;
    int exitCode;
  };
  const Case cases[] = {
      {nullptr, archived - 100, "skipped", false, 1},
      {"never", archived + 100, "skipped", false, 1},
      {"always", archived + 100, "extracted", true, 0},
      {"older", archived - 2, "extracted", true, 0},
      {"older", archived, "up-to-date", false, 0},
      {"older", archived + 100, "up-to-date", false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy ? c.policy : "default") + " " + c.status);
    fs::path out = dir / ("out" + std::to_string(n++));
    fs::create_directories(out);
    Touch(out / "A.TXT", "existing", c.existing);
    std::vector<std::string> args = {"extract", "--json", "-C", out.string()};
    if (c.policy) args.push_back(std::string("--overwrite=") + c.policy);
    args.push_back((dir / "set").string());
    ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.json()["files"][0]["status"], c.status);
    EXPECT_EQ(ReadFile(out / "A.TXT"), c.replaced ? "archived" : "existing");
    if (c.exitCode == 1) {
      EXPECT_NE(r.err.find("A.TXT: exists; kept (see --overwrite)"), std::string::npos) << r.err;
    }
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(out)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);  // no temporary file left
  }
}

// Names from the directory are outside input: only plain DOS names are
// written, and always inside the destination.
TEST_F(DvxtoolExtract, HostileNamesNeverLeaveTheDestination) {
  SetSpec set;
  set.files = {{"GOOD.TXT", "good"},   {"..", "dots"},     {"../UP.TXT", "up"},
               {"/ETC.TXT", "root"},   {"A\\B.TXT", "bs"}, {"C:X.TXT", "drive"},
               {"SUB/IN.TXT", "sub"},  {"", "empty"},      {"NUL\x01.TXT", "ctrl"},
               {"ABCDEFGHIJKLM", "13"}};
  std::string stream = BuildStream(set);
  fs::path sandbox = dir / "sandbox";
  fs::create_directories(sandbox / "out");
  WriteVolumes(dir / "set", stream, {});
  ToolResult r =
      RunTool({"extract", "--json", "-C", (sandbox / "out").string(), (dir / "set").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  Json doc = r.json();
  ASSERT_EQ(doc["files"].size(), set.files.size());
  EXPECT_EQ(doc["files"][0]["status"], "extracted");
  for (size_t i = 1; i < set.files.size(); ++i) {
    EXPECT_EQ(doc["files"][i]["status"], "refused") << doc["files"][i].dump();
  }
  std::vector<std::string> everything;
  for (const auto& e : fs::recursive_directory_iterator(sandbox)) {
    everything.push_back(fs::relative(e.path(), sandbox).string());
  }
  EXPECT_EQ(everything, std::vector<std::string>({"out", "out/GOOD.TXT"}));
  EXPECT_NE(r.err.find("not a plain DOS file name"), std::string::npos);
}

// A link in the destination is never followed out of it: it is kept, or
// with always replaced by the file itself.
TEST_F(DvxtoolExtract, LinksInTheDestinationAreNotFollowed) {
  MakeSet(dir, {{"A.TXT", "archived", Utc(1995, 7, 4, 13, 13, 42)}}, 0);
  fs::create_directories(dir / "out");
  WriteFile(dir / "outside.txt", "precious");
  for (const char* policy : {"never", "always"}) {
    SCOPED_TRACE(policy);
    fs::remove(dir / "out" / "A.TXT");
    fs::create_symlink(dir / "outside.txt", dir / "out" / "A.TXT");
    ToolResult r = RunTool({"extract", std::string("--overwrite=") + policy, "-C",
                            (dir / "out").string(), (dir / "set").string()});
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "precious");
    if (std::string(policy) == "always") {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_FALSE(fs::is_symlink(dir / "out" / "A.TXT"));
      EXPECT_EQ(ReadFile(dir / "out" / "A.TXT"), "archived");
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(fs::is_symlink(dir / "out" / "A.TXT"));
    }
  }
}

// SIGTERM while a file is being written leaves no file under a real name
// that is not complete, and no temporary file.
TEST_F(DvxtoolExtract, SigtermMidFileLeavesNoShortFile) {
  const std::string big = Binary(48 << 20, 9);
  MakeSet(dir, {{"BIG.BIN", big, Utc(2000, 1, 1, 0, 0, 0)}}, 0, true);
  fs::path out = dir / "out";
  fs::create_directories(out);
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    fs::remove_all(out);
    fs::create_directories(out);
    bool sent = false;
    ToolResult r = RunToolWatched({"extract", "-C", out.string(), (dir / "set").string()}, dir,
                                  [&](pid_t pid) {
                                    for (const auto& e : fs::directory_iterator(out)) {
                                      std::error_code ec;
                                      if (e.path().filename().string().rfind(".dvxtool-", 0) == 0 &&
                                          fs::file_size(e.path(), ec) > 0) {
                                        kill(pid, SIGTERM);
                                        sent = true;
                                        return false;
                                      }
                                    }
                                    return true;
                                  });
    if (!sent || r.exitCode != 128 + SIGTERM) continue;  // finished before the signal
    caught = true;
    for (const auto& e : fs::directory_iterator(out)) {
      ADD_FAILURE() << "left behind: " << e.path().filename();
    }
  }
  EXPECT_TRUE(caught) << "the extract always finished before the signal";
}

// Started with SIGHUP ignored, as under nohup, an extract goes on through a
// SIGHUP sent while a file is being written and restores the file whole.
TEST_F(DvxtoolExtract, SighupIgnoredAtTheStartLetsTheExtractFinish) {
  const std::string big = Binary(48 << 20, 9);
  MakeSet(dir, {{"BIG.BIN", big, Utc(2000, 1, 1, 0, 0, 0)}}, 0, true);
  fs::path out = dir / "out";
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  bool midFile = false;
  for (int attempt = 0; attempt < 5 && !midFile; ++attempt) {
    fs::remove_all(out);
    fs::create_directories(out);
    sigaction(SIGHUP, &ignore, &old);  // dvxtool inherits it
    ToolResult r = RunToolWatched({"extract", "-C", out.string(), (dir / "set").string()}, dir,
                                  [&](pid_t pid) {
                                    for (const auto& e : fs::directory_iterator(out)) {
                                      std::error_code ec;
                                      if (e.path().filename().string().rfind(".dvxtool-", 0) == 0 &&
                                          fs::file_size(e.path(), ec) > 0) {
                                        kill(pid, SIGHUP);
                                        // Still there after the kill: the signal came in the middle
                                        // of the file.
                                        midFile = fs::exists(e.path());
                                        return false;
                                      }
                                    }
                                    return true;
                                  });
    sigaction(SIGHUP, &old, nullptr);
    if (!midFile) continue;  // finished before the signal
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(out / "BIG.BIN") == big);
  }
  EXPECT_TRUE(midFile) << "the extract always finished before the signal";
}

// Ctrl-C while converting leaves neither the archive nor its temporary file.
TEST_F(DvxtoolExtract, InterruptedConvertLeavesNoArchive) {
  MakeSet(dir, {{"BIG.BIN", Binary(48 << 20, 9), Utc(2000, 1, 1, 0, 0, 0)}}, 0, true);
  fs::path out = dir / "conv";
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    fs::remove_all(out);
    fs::create_directories(out);
    bool sent = false;
    ToolResult r = RunToolWatched(
        {"convert", (dir / "set").string(), "-o", (out / "all.tar").string()}, dir, [&](pid_t pid) {
          for (const auto& e : fs::directory_iterator(out)) {
            std::error_code ec;
            if (fs::file_size(e.path(), ec) > 0) {
              kill(pid, SIGINT);
              sent = true;
              return false;
            }
          }
          return true;
        });
    if (!sent || r.exitCode != 128 + SIGINT) continue;
    caught = true;
    for (const auto& e : fs::directory_iterator(out)) {
      ADD_FAILURE() << "left behind: " << e.path().filename();
    }
  }
  EXPECT_TRUE(caught) << "the convert always finished before the signal";
}

}  // namespace
}  // namespace dvx::testing
