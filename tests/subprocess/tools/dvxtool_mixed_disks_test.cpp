// dvxtool on a set whose disks were labelled wrong (two volume files
// swapped): `test` says which volume file holds which volume and that the
// set is damaged, `extract --salvage` restores every file byte for byte, as
// if the disks had been labelled right.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/support/files.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

class DvxtoolMixedDisks : public DvxtoolTest {};

TEST_F(DvxtoolMixedDisks, TestNamesTheSwappedDisksAndExtractRestoresEveryFile) {
  const std::vector<HostFile> files = DamageTestFiles();
  const std::vector<std::string> volumes = MakeSet(dir, files, 9000);
  ASSERT_GE(volumes.size(), 5u);
  // Volume files 2 and 3 change places.
  fs::rename(volumes[1], dir / "swap");
  fs::rename(volumes[2], volumes[1]);
  fs::rename(dir / "swap", volumes[2]);
  const fs::path set = fs::path(volumes[0]).parent_path();

  ToolResult test = RunTool({"test", set.string()});
  EXPECT_EQ(test.exitCode, 1) << test.err;
  EXPECT_NE(test.err.find("VX.V02 holds volume 3's data"), std::string::npos) << test.err;
  EXPECT_NE(test.err.find("VX.V03 holds volume 2's data"), std::string::npos) << test.err;

  ToolResult json = RunTool({"test", "--json", set.string()});
  const Json doc = json.json();
  ASSERT_TRUE(doc.contains("moved")) << json.out;
  ASSERT_EQ(doc["moved"].size(), 2u);
  EXPECT_EQ(doc["moved"][0]["file"], 2);
  EXPECT_EQ(doc["moved"][0]["holds"], 3);
  EXPECT_EQ(doc["moved"][1]["file"], 3);
  EXPECT_EQ(doc["moved"][1]["holds"], 2);
  EXPECT_FALSE(doc["ok"].get<bool>());
  for (const Json& f : doc["files"]) EXPECT_EQ(f["status"], "ok") << f["name"];
  // The volumes are listed by the volume each holds, with its source.
  EXPECT_NE(doc["volumes"][1]["source"].get<std::string>().find("VX.V03"), std::string::npos);

  const fs::path out = dir / "out";
  ToolResult extract = RunTool({"extract", "--salvage", "-C", out.string(), set.string()});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  ExpectRestored(out, files);
}

// A set in order has no "moved" at all.
TEST_F(DvxtoolMixedDisks, ASetInOrderHasNothingMoved) {
  const std::vector<HostFile> files = DamageTestFiles();
  const std::vector<std::string> volumes = MakeSet(dir, files, 9000);
  const fs::path set = fs::path(volumes[0]).parent_path();
  ToolResult clean = RunTool({"test", "--json", set.string()});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(clean.json().contains("moved"));
}

}  // namespace
}  // namespace dvx::testing
