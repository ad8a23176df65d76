// The names of host directories known during a run: creates and case-blind
// opens in a known directory cost no listing, and a change made outside the
// run is still seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dos/dos.h"
#include "tests/fixtures/host_fixture.h"
#include "tests/support/files.h"

namespace dvx {
namespace {

namespace fs = std::filesystem;
using testing::FsOp;

class KnownNames : public testing::HostTest {
 protected:
  // Listings of the host directory below the test's one (e.g. "c/OUT").
  // Paths compare in the host's own form: Windows mixes / and \\ in them.
  size_t Listings(const std::string& relative) const {
    const std::string op = std::to_string(static_cast<int>(FsOp::ListDirectory)) + " ";
    const std::string wanted = HostForm(Host(relative));
    return static_cast<size_t>(
        std::count_if(faultFs_.calls.begin(), faultFs_.calls.end(), [&](const std::string& call) {
          return call.starts_with(op) && HostForm(call.substr(op.size())) == wanted;
        }));
  }
  static std::string HostForm(fs::path path) {
    std::string form = path.make_preferred().lexically_normal().string();
#ifdef _WIN32
    // and Windows paths name the same directory in any case
    std::transform(form.begin(), form.end(), form.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
#endif
    return form;
  }
  static void CreateWith(const std::string& dosPath, std::string_view content) {
    FileHandle h = Create(dosPath);
    ASSERT_NE(h, kNoFile) << dosPath;
    WrBin(h, content.data(), static_cast<uint16_t>(content.size()));
    Close(h);
  }
  static std::string ReadDos(const std::string& dosPath) {
    FileHandle h = OpenReadOnly(dosPath);
    if (h == kNoFile) return "<none>";
    char buf[64];
    uint16_t n = RdBin(h, buf, sizeof buf);
    Close(h);
    return std::string(buf, n == 65535 ? 0 : n);
  }
  // A change made outside the run falls in a later clock tick than the run's
  // last look at the directory, as any change made by a person or another
  // program does.
  static void NextTick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
};

TEST_F(KnownNames, ManyCreatesListTheirDirectoryOnce) {
  MkDir("C:\\OUT");
  ASSERT_EQ(LastIoError(), 0);
  faultFs_.calls.clear();
  for (int i = 0; i < 64; ++i) CreateWith("C:\\OUT\\F" + std::to_string(i) + ".BIN", "x");
  EXPECT_EQ(Listings("c/OUT"), 1u);
  EXPECT_EQ(Listings("c"), 0u);  // the root was known since the MkDir
  EXPECT_EQ(HostNames("c/OUT").size(), 64u);
  // Opening them again, exactly or case-blind, lists nothing.
  faultFs_.calls.clear();
  EXPECT_EQ(ReadDos("C:\\OUT\\F7.BIN"), "x");
  EXPECT_EQ(ReadDos("c:\\out\\f8.bin"), "x");
  EXPECT_EQ(Listings("c/OUT") + Listings("c"), 0u);
}

TEST_F(KnownNames, NameCreatedByTheRunIsFoundCaseBlind) {
  fs::create_directory(Host("c/OUT"));
  CreateWith("C:\\OUT\\First.Txt", "1");  // the directory is listed here
  faultFs_.calls.clear();
  CreateWith("C:\\OUT\\Mixed.Txt", "old");
  EXPECT_EQ(ReadDos("C:\\OUT\\MIXED.TXT"), "old");
  // Created again under another case: the same file is replaced.
  CreateWith("c:\\out\\mixed.txt", "new");
  EXPECT_EQ(ReadDos("C:\\out\\Mixed.TXT"), "new");
  MkDir("C:\\OUT\\Sub");
  EXPECT_EQ(LastIoError(), 0);
  CreateWith("C:\\OUT\\SUB\\IN.TXT", "in");
  EXPECT_EQ(HostNames("c/OUT"), (std::vector<std::string>{"First.Txt", "Mixed.Txt", "Sub"}));
  EXPECT_EQ(HostNames("c/OUT/Sub"), std::vector<std::string>{"IN.TXT"});
  EXPECT_EQ(Listings("c/OUT"), 0u);
  EXPECT_EQ(Listings("c/OUT/Sub"), 1u);  // new, so listed once
}

// Changes made by someone else between two requests of the run.
TEST_F(KnownNames, ChangesMadeOutsideTheRunAreSeen) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& c)> change;  // c: the drive's directory
    const char* create;              // created by the run after the change, with "run"
    std::vector<std::string> names;  // then in c/OUT
    const char* open;                // then read back through the run
    const char* content;
  };
  const Case cases[] = {
      {"a name in another case appears",
       [](const fs::path& c) { testing::WriteFile(c / "OUT/late.txt", "outside"); },
       "C:\\OUT\\LATE.TXT",
       {"Known.Txt", "late.txt"},
       "C:\\OUT\\Late.Txt",
       "run"},
      {"a known name is renamed to another case",
       // by way of another name: a case-blind host may take a rename to the
       // same name in another case as no change at all
       [](const fs::path& c) {
         fs::rename(c / "OUT/Known.Txt", c / "OUT/Known.tmp");
         fs::rename(c / "OUT/Known.tmp", c / "OUT/kNOWN.tXT");
       },
       "C:\\OUT\\OTHER.TXT",
       {"OTHER.TXT", "kNOWN.tXT"},
       "C:\\OUT\\KNOWN.TXT",
       "known"},
      {"a known name is removed",
       [](const fs::path& c) { fs::remove(c / "OUT/Known.Txt"); },
       "C:\\OUT\\KNOWN.TXT",
       {"KNOWN.TXT"},
       "c:\\out\\known.txt",
       "run"},
      {"the directory is replaced",
       [](const fs::path& c) {
         fs::rename(c / "OUT", c / "OLD");
         fs::create_directory(c / "OUT");
         testing::WriteFile(c / "OUT/known.txt", "replaced");
       },
       "C:\\OUT\\NEW.TXT",
       {"NEW.TXT", "known.txt"},
       "C:\\OUT\\KNOWN.TXT",
       "replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Host("c/OUT"));
    fs::remove_all(Host("c/OLD"));
    fs::create_directory(Host("c/OUT"));
    CreateWith("C:\\OUT\\Known.Txt", "known");
    EXPECT_EQ(ReadDos("C:\\OUT\\known.txt"), "known");  // the names are known now
    NextTick();
    c.change(Host("c"));
    CreateWith(c.create, "run");
    EXPECT_EQ(HostNames("c/OUT"), c.names);
    EXPECT_EQ(ReadDos(c.open), c.content);
  }
}

// A file system that gives no versions of its directories (as a medium image
// may) is listed at every lookup of a name that matches nothing exactly.
// A search in a drive's root takes its names from the listing that found the
// root readable: one listing per search, and each search sees the root anew.
TEST_F(KnownNames, ASearchInTheRootListsItOnce) {
  WriteHostFile("c/vx.v01", "1");
  SearchRecord record;
  faultFs_.calls.clear();
  ASSERT_TRUE(ReadFirstEntry("C:\\VX.V01", kAttrArchive, record));
  EXPECT_EQ(record.size, 1u);
  EXPECT_EQ(Listings("c"), 1u);
  NextTick();
  WriteHostFile("c/VX.V02", "22");  // put there by someone else meanwhile
  ASSERT_TRUE(ReadFirstEntry("C:\\VX.V02", kAttrArchive, record));
  EXPECT_EQ(record.size, 2u);
  EXPECT_FALSE(ReadFirstEntry("C:\\VX.V03", kAttrArchive, record));
  EXPECT_EQ(Listings("c"), 3u);
}

TEST_F(KnownNames, WithoutVersionsEveryLookupLists) {
  fs::create_directory(Host("c/OUT"));
  faultFs_.hideVersions = true;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
    CreateWith(std::string("C:\\OUT\\") + name, "x");
  EXPECT_EQ(Listings("c/OUT"), 3u);
  EXPECT_EQ(Listings("c"), 3u);  // the root, which must be readable, every time too
}

}  // namespace
}  // namespace dvx
