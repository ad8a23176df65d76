// convert never writes over what it reads: an output that is one of the
// sources, by whatever path, link or list names it, is refused before
// anything is read, and the source is left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/dvxtool_container_writer.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/files.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

class DvxtoolConvertOutput : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    SetSpec spec;
    spec.files = {{"A.TXT", "alpha"}, {"B.TXT", "beta"}};
    const std::string volume = BuildStream(spec);
    WriteVolumes(dir / "set", volume, {});
    WriteTar(dir / "sets.tar", {Member("VX.V01", volume)});
    // A FAT image under an archive's name, holding more than the set.
    FatImageBuilder image(TestFormat("1.44M"));
    image.AddFile(0, "VX.V01", volume);
    image.AddFile(0, "NOTES.TXT", "the only copy");
    WriteBytes(dir / "disk.tar", image.Bytes());
    fs::create_symlink("sets.tar", dir / "link.tar");
    fs::create_hard_link(dir / "sets.tar", dir / "hard.tar");
  }

  // Every source as it was, and no archive begun.
  void ExpectUntouched(const std::string& tarBefore, const std::string& diskBefore) {
    EXPECT_EQ(ReadFile(dir / "sets.tar"), tarBefore);
    EXPECT_EQ(ReadFile(dir / "disk.tar"), diskBefore);
    for (const std::string& name : SortedNames(dir)) {
      EXPECT_EQ(name.find(".dvxtool-"), std::string::npos) << name;
    }
  }
};

TEST_F(DvxtoolConvertOutput, AnOutputThatIsASourceIsRefused) {
  const std::string tarBefore = ReadFile(dir / "sets.tar");
  const std::string diskBefore = ReadFile(dir / "disk.tar");
  const std::string absolute = (dir / "sets.tar").string();
  struct Case {
    std::vector<std::string> sources;
    std::string output;
    std::string source;  // as the message names it
  };
  const Case cases[] = {
      {{"sets.tar"}, "sets.tar", "sets.tar"},
      {{"disk.tar"}, "disk.tar", "disk.tar"},
      {{"./sets.tar"}, absolute, "./sets.tar"},
      {{"set", "sets.tar"}, "set/../sets.tar", "sets.tar"},
      {{"link.tar"}, "sets.tar", "link.tar"},
      {{"sets.tar"}, "link.tar", "sets.tar"},
      {{"sets.tar"}, "hard.tar", "sets.tar"},
      {{"set:disk.tar"}, "disk.tar", "disk.tar"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", "-o", c.output};
    args.insert(args.end(), c.sources.begin(), c.sources.end());
    SCOPED_TRACE(c.output + " from " + c.sources.back());
    ToolResult r = RunTool(args, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dvxtool: the output " + c.output + " is the source " + c.source +
                         ", which is being read; write the archive elsewhere\n");
    ExpectUntouched(tarBefore, diskBefore);
  }

  Json doc = RunTool({"convert", "--json", "disk.tar", "-o", "disk.tar"}, dir).json();
  EXPECT_EQ(doc["command"], "convert");
  EXPECT_EQ(doc["error"],
            "the output disk.tar is the source disk.tar, which is being read; write the archive "
            "elsewhere");
  ExpectUntouched(tarBefore, diskBefore);
}

// A new archive next to the sources, or in a source folder, is written.
TEST_F(DvxtoolConvertOutput, AnOutputBesideTheSourcesIsWritten) {
  for (const char* output : {"set/all.tar", "disk-set.tar"}) {
    ToolResult r = RunTool({"convert", "disk.tar", "set", "-o", output}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / output)) << output;
  }
}

}  // namespace
}  // namespace dvx::testing
