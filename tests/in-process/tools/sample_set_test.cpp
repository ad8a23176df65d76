// The shipped sample set must stay in step with the files it was made from.
#include <gtest/gtest.h>

#include "tests/fixtures/set_reader.h"

namespace dvx {
namespace {

using testing::ReadBytes;

TEST(SampleSet, HoldsTheSampleFilesOverTwoVolumes) {
  const std::string root = DVX_SOURCE_DIR;
  std::vector<std::string> volumes = {root + "/examples/set/VX.V01", root + "/examples/set/VX.V02"};
  EXPECT_FALSE(std::filesystem::exists(root + "/examples/set/VX.V03"));
  testing::SetContents set = testing::ReadSet(testing::ReadVolumes(volumes));
  ASSERT_EQ(set.problem, "");
  struct Expected {
    const char* name;
    uint16_t date;
    uint16_t time;
  };
  const Expected files[] = {
      {"README.TXT", (14 << 9) | (3 << 5) | 15, (10 << 11) | (30 << 5) | 0},
      {"POEM.TXT", (13 << 9) | (11 << 5) | 2, (21 << 11) | (47 << 5) | 8},
      {"NOTES.TXT", (14 << 9) | (3 << 5) | 14, (8 << 11) | (5 << 5) | 20},
  };
  ASSERT_EQ(set.entries.size(), std::size(files));
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(set.entries[i].Name(), files[i].name);
    EXPECT_EQ(set.entries[i].date, files[i].date);
    EXPECT_EQ(set.entries[i].time, files[i].time);
    EXPECT_TRUE(set.files[i] == ReadBytes(root + "/examples/files/" + files[i].name));
  }
}

}  // namespace
}  // namespace dvx
