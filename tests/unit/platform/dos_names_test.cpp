#include "platform/text/dos_names.h"

#include <gtest/gtest.h>

namespace dvx::platform {
namespace {

TEST(DosNames, ValidEightDotThreeNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"VX.V01", true},
      {"README", true},
      {"ABCDEFGH.TXT", true},
      {"A", true},
      {"$~!#%&'().@^_", false},  // nine name characters
      {"$~!#%&'(", true},
      {"ABCDEFGHI", false},
      {"ABC.TEXT", false},
      {"ABC.", false},
      {".V01", false},
      {"A.B.C", false},
      {"LONGFILENAME.V01", false},
      {"A B.V01", false},
      {"A+B", false},
      {"Readme", false},  // host names are upper-cased before the test
      {"\xC3\x89T\xC3\x89", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValid83Name(c.name), c.valid) << c.name;
}

// One name against the four rules: listed, plain, creatable, packable.
TEST(DosNames, OneRuleWithItsOptions) {
  struct Case {
    std::string name;
    bool listed, plain, creatable, packable;
  };
  const Case cases[] = {
      {"README.TXT", true, true, true, true},
      {"readme.txt", false, true, true, true},  // only a search upper-cases first
      {"A", true, true, true, true},
      {"", false, false, false, false},
      {"LONGNAME9", false, false, true, false},  // only a create takes any length
      {"A.B.C", false, false, true, false},
      {"A.", false, false, true, false},
      {".EXT", false, false, true, false},
      {"NAME.TOOL", false, false, true, false},
      {"A B", false, false, true, false},
      {"A+B", false, false, true, false},
      {"A[1]", false, false, true, false},
      {"A\\B", false, false, true, false},
      {"A*", false, false, false, false},
      {"A:B", false, false, false, false},
      {"A|B", false, false, false, false},
      {std::string("A\x01"), false, false, false, false},
      {"A\x7F", false, false, true, false},
      {"\x82T\xC9.TXT", false, true, true, false},  // code page 437 letters
      {"$#@!.{}~", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDosName(c.name, kListedName), c.listed);
    EXPECT_EQ(IsDosName(c.name, kPlainName), c.plain);
    EXPECT_EQ(IsDosName(c.name, kCreatableName), c.creatable);
    EXPECT_EQ(IsDosName(c.name, kPackableName), c.packable);
  }
}

TEST(DosNames, WildcardsMatchNameAndExtensionFieldsSeparately) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.V01", "VX.V01", true},
      {"*.V01", "VX.V02", false},
      {"*.V01", "SET", false},
      {"VX.V0?", "VX.V01", true},
      {"VX.V0?", "VX.V0", true},  // "?" also matches the end of the field
      {"VX?.V01", "VX.V01", true},
      {"VX?.V01", "VXA.V01", true},
      {"VX?.V01", "VXAB.V01", false},
      {"A?C", "AC", false},
      {"VX*.V01", "VXDATA.V01", true},
      {"VX*X.V01", "VXDATA.V01", true},  // everything after "*" in its field is ignored
      {"*", "README", true},
      {"*", "README.TXT", false},  // no dot: the extension must be blank
      {"*.*", "README", true},
      {"*.*", "VX.V01", true},
      {"????????.???", "X", true},
      {"VX.V01", "VX.V01", true},
      {"VX.V01", "VX.V1", false},
      {"LONGNAME1.V01", "LONGNAME.V01", true},  // a pattern is cut to its fields
      {"SETS", "SETS", true},
      {"SETS", "SETS.OLD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches83Pattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosNames, StampsRoundTripThroughHostTime) {
  struct Case {
    uint16_t time;
    uint16_t date;
  } cases[] = {
      {(12 << 11) | (34 << 5) | 28, (14 << 9) | (7 << 5) | 15},  // 1994-07-15 12:34:56
      {0, (0 << 9) | (1 << 5) | 1},                              // 1980-01-01 00:00:00
      {(23 << 11) | (59 << 5) | 29, (20 << 9) | (2 << 5) | 29},  // 2000-02-29 23:59:58
      {(6 << 11) | (1 << 5) | 0, (45 << 9) | (12 << 5) | 31},    // 2025-12-31 06:01:00
  };
  for (const auto& c : cases) {
    time_t when = 0;
    ASSERT_TRUE(HostTimeFromDosStamp(c.time, c.date, when));
    struct tm local {};
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_year + 1900, 1980 + (c.date >> 9));
    EXPECT_EQ(local.tm_hour, c.time >> 11);
    DosStamp back = DosStampFromHostTime(when);
    EXPECT_EQ(back.time, c.time);
    EXPECT_EQ(back.date, c.date);
  }
}

TEST(DosNames, StampsOutOfRangeAreRefused) {
  struct Case {
    uint16_t time;
    uint16_t date;
  } cases[] = {
      {0, (10 << 9) | (0 << 5) | 1},         // month 0
      {0, (10 << 9) | (13 << 5) | 1},        // month 13
      {0, (10 << 9) | (1 << 5) | 0},         // day 0
      {0, (10 << 9) | (2 << 5) | 30},        // 30 February
      {24 << 11, (10 << 9) | (1 << 5) | 1},  // hour 24
      {60 << 5, (10 << 9) | (1 << 5) | 1},   // minute 60
      {30, (10 << 9) | (1 << 5) | 1},        // second 60
  };
  for (const auto& c : cases) {
    time_t when = 0;
    EXPECT_FALSE(HostTimeFromDosStamp(c.time, c.date, when)) << c.time << " " << c.date;
  }
}

TEST(DosNames, HostTimesOutsideTheDosRangeAreClamped) {
  DosStamp early = DosStampFromHostTime(0);  // 1970
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);
}

}  // namespace
}  // namespace dvx::platform
