// dvxtool extract --salvage and test on damaged sets, through the real
// binary: what is written, the report on standard error and in JSON, and
// the exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/e2e_fixture.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

class DvxtoolSalvage : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    files_ = DamageTestFiles();
    volumes_ = MakeSet(dir, files_, 9000);
    ASSERT_GE(volumes_.size(), 5u);
  }

  // The set with the given volumes (1-based) left out.
  fs::path Without(const std::vector<unsigned>& gone) {
    fs::path folder = dir / ("without" + std::to_string(++made_));
    fs::create_directories(folder);
    for (size_t i = 0; i < volumes_.size(); ++i) {
      if (std::find(gone.begin(), gone.end(), i + 1) != gone.end()) continue;
      fs::copy_file(volumes_[i], folder / fs::path(volumes_[i]).filename());
    }
    return folder;
  }

  std::vector<HostFile> files_;
  std::vector<std::string> volumes_;
  int made_ = 0;
};

const Json kShape = {
    {"command", "string"},
    {"set", "string"},
    {"volumes", {{{"number", "number"}, {"status", "string"}}}},
    {"files",
     {{{"name", "string"},
       {"size", "number"},
       {"status", "string"},
       {"lost", {{"number"}}},
       {"written", "number"}}}},
    {"errors", {{{"fault", "string"}, {"message", "string"}}}},
    {"ok", "boolean"},
};

TEST_F(DvxtoolSalvage, ExtractWritesWhatSurvivesALostVolumeWithZerosInTheHoles) {
  fs::path source = Without({3});
  ToolResult r = RunTool({"extract", "--salvage", "--json", "-C", "out", source.string()}, dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  Json doc = r.json();
  ExpectShape(doc, kShape);
  EXPECT_EQ(doc["volumes"][2]["status"], "missing");
  EXPECT_NE(r.err.find("volume 3 ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("): missing"), std::string::npos) << r.err;
  size_t whole = 0;
  size_t notWhole = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    const Json& f = doc["files"][i];
    const HostFile& original = files_[i];
    SCOPED_TRACE(original.name);
    fs::path p = dir / "out" / original.name;
    if (f["status"] == "lost") {
      ++notWhole;
      EXPECT_FALSE(fs::exists(p));
      EXPECT_EQ(f["written"], 0);
      continue;
    }
    ASSERT_TRUE(fs::exists(p));
    EXPECT_EQ(f["written"], original.data.size());
    std::string expected = original.data;
    for (const Json& range : f["lost"]) {
      size_t begin = range[0];
      size_t end = range[1];
      ASSERT_LE(begin, end);
      ASSERT_LE(end, expected.size());
      std::fill(expected.begin() + begin, expected.begin() + end, '\0');
    }
    EXPECT_TRUE(ReadFile(p) == expected) << "bytes differ";
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, original.modified);
    if (f["status"] == "ok") {
      EXPECT_TRUE(f["lost"].empty());
      ++whole;
    } else {
      EXPECT_FALSE(f["lost"].empty());
      ++notWhole;
      EXPECT_NE(r.err.find(original.name + ": " + f["status"].get<std::string>()),
                std::string::npos)
          << r.err;
    }
  }
  EXPECT_GT(notWhole, 0u);
  EXPECT_GT(whole, 0u) << "the files after the lost volume are found again";

  // test says the same and writes nothing.
  ToolResult t = RunTool({"test", "--json", source.string()}, dir);
  EXPECT_EQ(t.exitCode, 1);
  Json tested = t.json();
  ExpectShape(tested, kShape);
  for (size_t i = 0; i < files_.size(); ++i) {
    EXPECT_EQ(tested["files"][i]["status"], doc["files"][i]["status"]);
    EXPECT_EQ(tested["files"][i]["lost"], doc["files"][i]["lost"]);
    EXPECT_EQ(tested["files"][i]["written"], 0);
  }
  EXPECT_EQ(tested["volumes"], doc["volumes"]);

  // --no-holes writes the whole files only.
  ToolResult n = RunTool(
      {"extract", "--salvage", "--no-holes", "--json", "-C", "whole", source.string()}, dir);
  EXPECT_EQ(n.exitCode, 1);
  std::vector<HostFile> wholeFiles;
  for (size_t i = 0; i < files_.size(); ++i) {
    Json f = n.json()["files"][i];
    if (f["status"] == "ok") {
      wholeFiles.push_back(files_[i]);
    } else {
      EXPECT_EQ(f["written"], 0);
    }
  }
  ExpectRestored(dir / "whole", wholeFiles);
}

TEST_F(DvxtoolSalvage, ASoundSetIsExtractedWholeAndVolumeOneMissingIsSaid) {
  ToolResult r = RunTool({"extract", "--salvage", "-C", "out", Without({}).string()}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectRestored(dir / "out", files_);

  ToolResult m = RunTool({"extract", "--salvage", "-C", "none", Without({1}).string()}, dir);
  EXPECT_EQ(m.exitCode, 1);
  EXPECT_NE(m.err.find("volume 1 ("), std::string::npos) << m.err;
  EXPECT_NE(m.err.find("is missing"), std::string::npos) << m.err;
  EXPECT_FALSE(fs::exists(dir / "none" / "T1.TXT"));
}

TEST_F(DvxtoolSalvage, OptionsThatDoNotGoTogether) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"extract", "--no-holes", "x"}, "dvxtool: --no-holes needs --salvage\n"},
      {{"extract", "--salvage", "--stdout", "x"},
       "dvxtool: --stdout and --salvage cannot go together\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunTool(c.args, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
}  // namespace dvx::testing
