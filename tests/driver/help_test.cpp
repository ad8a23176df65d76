#include "driver/help.h"

#include <gtest/gtest.h>

namespace dvx {
namespace {

TEST(Help, BoxLinesAreSixtyEightWide) {
  for (bool notices : {true, false}) {
    auto lines = HelpLines(notices);
    EXPECT_EQ(lines.size(), notices ? 20u : 16u);
    for (const auto& line : lines) EXPECT_EQ(line.size(), 68u) << line;
  }
}

TEST(Help, FixedLinesCharacterForCharacter) {
  auto lines = HelpLines(true);
  const std::string eq28(28, '\xCD');
  EXPECT_EQ(lines[0], "\xC9" + eq28 + " DVX Help " + eq28 + "\xBB");
  EXPECT_EQ(lines[1],
            "\xBA Enter DVX <Source> <Path> </L{+}/B/S/N/M>" + std::string(24, ' ') + "\xBA");
  EXPECT_EQ(lines[6],
            "\xBA DVX will use \"VX\" as the default filename." + std::string(23, ' ') + "\xBA");
  EXPECT_EQ(lines[7], "\xCC" + eq28 + " Options " + std::string(29, '\xCD') + "\xB9");
  EXPECT_EQ(lines[10], "\xBA" + std::string(10, ' ') +
                           "<L+> forces a pause to succeed each screen-full of info.\xBA");
  EXPECT_EQ(lines[15], "\xBA" + std::string(66, ' ') + "\xBA");
  EXPECT_EQ(lines[17].substr(0, 18), "\xBA" + std::string(17, ' '));
  EXPECT_EQ(lines[19], "\xC8" + std::string(14, '\xCD') + " Comments and suggestions appreciated " +
                           std::string(14, '\xCD') + "\xBC");
  EXPECT_EQ(HelpLines(false)[15], "\xC8" + std::string(66, '\xCD') + "\xBC");
}

}  // namespace
}  // namespace dvx
