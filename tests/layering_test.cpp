// The folders of the program stand on floors: a file includes only headers of
// its own folder or of a folder below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace dvx::testing {
namespace {

// Lowest first.
constexpr std::array<std::string_view, 8> kFloors = {"platform", "dos",   "critical", "console",
                                                     "session",  "paths", "archive",  "driver"};

int FloorOf(std::string_view folder) {
  auto it = std::find(kFloors.begin(), kFloors.end(), folder);
  return it == kFloors.end() ? -1 : static_cast<int>(it - kFloors.begin());
}

// The folder of an include line ("#include "dos/dos.h"" gives "dos"), or empty.
std::string IncludedFolder(const std::string& line) {
  constexpr std::string_view kPrefix = "#include \"";
  if (line.rfind(kPrefix, 0) != 0) return {};
  size_t slash = line.find('/', kPrefix.size());
  if (slash == std::string::npos) return {};
  return line.substr(kPrefix.size(), slash - kPrefix.size());
}

TEST(Layering, EveryIncludePointsToTheSameFloorOrBelow) {
  const std::filesystem::path root = DVX_SOURCE_DIR;
  int filesRead = 0;
  for (std::string_view folder : kFloors) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      std::ifstream in(entry.path());
      ++filesRead;
      std::string line;
      while (std::getline(in, line)) {
        int target = FloorOf(IncludedFolder(line));
        EXPECT_LE(target, FloorOf(folder))
            << entry.path().lexically_relative(root).string() << ": " << line;
      }
    }
  }
  EXPECT_GT(filesRead, 40);
}

TEST(Layering, IncludedFolderIsReadFromTheIncludeLine) {
  EXPECT_EQ(IncludedFolder("#include \"dos/dos.h\""), "dos");
  EXPECT_EQ(IncludedFolder("#include <vector>"), "");
  EXPECT_EQ(IncludedFolder("#include \"local.h\""), "");
  EXPECT_EQ(FloorOf("driver"), 7);
  EXPECT_EQ(FloorOf("tests"), -1);
}

}  // namespace
}  // namespace dvx::testing
