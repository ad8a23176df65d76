// The small text helpers of dvxtool's messages and help: counts grouped by
// thousands, command lines a shell reads back as given, and help lines
// wrapped under the column where their description begins.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/dvxtool/cli.h"
#include "tools/dvxtool/report.h"

namespace dvx::tool {
namespace {

TEST(DvxtoolText, CountsAreGroupedByThousands) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {140000, "140,000"},
      {1234567, "1,234,567"},
      {4294967295, "4,294,967,295"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(Grouped(count), text);
  EXPECT_EQ(Files(1), "1 file");
  EXPECT_EQ(Files(0), "0 files");
}

TEST(DvxtoolText, ShellWordsReadBackAsGiven) {
  const std::pair<const char*, const char*> cases[] = {
      {"sets/VX.V01", "sets/VX.V01"}, {"disk1.img:disk2.img", "disk1.img:disk2.img"},
      {"*.TXT", "'*.TXT'"},           {"my sets", "'my sets'"},
      {"it's", "'it'\\''s'"},         {"", "''"},
      {"$HOME", "'$HOME'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(ShellWord(word), quoted) << word;
}

TEST(DvxtoolText, HelpLinesWrapUnderTheirDescription) {
  const std::string option =
      "  --salvage                   go on past damage and missing volumes: write every file";
  EXPECT_EQ(Wrap(option + "\n", 60),
            "  --salvage                   go on past damage and missing\n"
            "                              volumes: write every file\n");
  // A paragraph goes on under its own indent; a line that fits is kept;
  // a word longer than the width stands alone on its line.
  EXPECT_EQ(Wrap("Exit codes: 0 success; 1 damage\nshort\n", 20),
            "Exit codes: 0\nsuccess; 1 damage\nshort\n");
  EXPECT_EQ(Wrap("  " + std::string(30, 'x') + " tail\n", 20),
            "  " + std::string(30, 'x') + "\n  tail\n");
  // Whatever the text, no line it makes is longer than the width unless a
  // single word is.
  const std::string help = HelpText("extract", 50);
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(' ', line.find_first_not_of(' ')) != std::string::npos) {
      EXPECT_LE(line.size(), 50u) << line;
    }
  }
  EXPECT_EQ(HelpText("frobnicate", 80), "");
}

}  // namespace
}  // namespace dvx::tool
