#include "session/cmdline.h"

#include <gtest/gtest.h>

#include <vector>

#include "session/options.h"

namespace dvx {
namespace {

TEST(CommandTail, HostArgumentsJoinWithQuotesWhereNeeded) {
  const char* argv[] = {"dvx", "A:", "C:\\MY DIR", "", "/M"};
  EXPECT_EQ(BuildCommandTail(5, argv), "A: \"C:\\MY DIR\" \"\" /M");
  std::string longArg(200, 'X');
  const char* argv2[] = {"dvx", longArg.c_str()};
  EXPECT_EQ(BuildCommandTail(2, argv2).size(), 127u);
}

TEST(CommandTail, SplitsIntoArguments) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   A:   C:\\NEW  ", {"A:", "C:\\NEW"}},
      {"A: /L", {"A:", "/L"}},
      {"A:\t/L", {"A:\t/L"}},  // a tab is an ordinary character
      {"\"C:\\MY DIR\" /M", {"C:\\MY DIR", "/M"}},
      {"\"\" X", {"", "X"}},
      {"\"ab\"cd", {"ab", "cd"}},  // the closing quote ends the word at once
      {"x\"a b\"", {"xa b"}},
      {"\"open run", {"open run"}},
      {"a:backup c:\\new", {"a:backup", "c:\\new"}},  // case kept
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    ASSERT_EQ(ArgumentCount(), c.args.size()) << c.tail;
    for (size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(GetArgument(static_cast<uint16_t>(i + 1), 65), c.args[i]) << c.tail;
    }
    EXPECT_EQ(GetArgument(static_cast<uint16_t>(c.args.size() + 1), 65), "");
  }
}

TEST(CommandTail, GetArgumentCutsAtCapacity) {
  SetCommandTail("ABCDEFGHIJ");
  EXPECT_EQ(GetArgument(1, 4), "ABCD");
}

TEST(Switches, FoundAnywhereCaseBlind) {
  struct Case {
    const char* tail;
    bool sound, list, pause, notices, make, begin;
  };
  const Case cases[] = {
      {"A:", false, false, false, true, false, false},
      {"A: /l+", false, true, true, true, false, false},
      {"A: /L /L+", false, true, false, true, false, false},  // only the first /L decides
      {"A: /L/B/S", true, true, false, true, false, true},
      {"A: /LBS", false, true, false, true, false, false},
      {"A: C:/SAVE", true, false, false, true, false, false},  // a path with /S in it
      {"A: + /L", false, true, false, true, false, false},
      {"A: /n/m", false, false, false, false, true, false},
      {"/L", false, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SetCommandTail(c.tail);
    ParseSwitches();
    EXPECT_EQ(Options.SoundOff, c.sound) << c.tail;
    EXPECT_EQ(Options.ListMode, c.list) << c.tail;
    EXPECT_EQ(Options.ListPause, c.pause) << c.tail;
    EXPECT_EQ(Options.ShowNotices, c.notices) << c.tail;
    EXPECT_EQ(Options.MakePath, c.make) << c.tail;
    EXPECT_EQ(Options.BeginNow, c.begin) << c.tail;
  }
}

TEST(Switches, ArgumentsKeepTheirCaseAfterParsing) {
  SetCommandTail("a:backup c:\\new /m");
  ParseSwitches();
  EXPECT_EQ(GetArgument(1, 65), "a:backup");
  EXPECT_EQ(CommandTail(), "A:BACKUP C:\\NEW /M");
  Options = OptionFlags{};
}

}  // namespace
}  // namespace dvx
