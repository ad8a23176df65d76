#include "console/format.h"

#include <gtest/gtest.h>

#include <cfenv>

namespace dvx {
namespace {

// PadChar is process-wide: every test starts and ends with a space.
class Format : public ::testing::Test {
 protected:
  void SetUp() override { PadChar = ' '; }
  void TearDown() override { PadChar = ' '; }
};

TEST_F(Format, Numbers) {
  struct Case {
    uint32_t value;
    uint16_t base;
    uint16_t width;
    Align align;
    char pad;
    const char* expected;
  };
  const Case cases[] = {
      {0, 10, 0, Align::Left, ' ', "0"},
      {7, 10, 2, Align::Right, '0', "07"},
      {7, 10, 2, Align::Right, ' ', " 7"},
      {3, 10, 2, Align::Right, '0', "03"},
      {999, 10, 2, Align::Right, ' ', "99"},  // too wide: cut on the right
      {999, 10, 2, Align::Left, ' ', "99"},
      {125, 10, 8, Align::Left, ' ', "125"},  // left alignment pads nothing
      {255, 16, 0, Align::Left, ' ', "FFh"},
      {255, 2, 0, Align::Left, ' ', "11111111b"},
      {8, 8, 0, Align::Left, ' ', "10c"},
      {35, 36, 0, Align::Left, ' ', "23h"},  // a base above 16 is 16
      {5, 1, 0, Align::Left, ' ', "101b"},   // a base below 2 is 2
      {5, 0, 0, Align::Left, ' ', "101b"},
      {0xABCD, 16, 6, Align::Right, '0', "0ABCDh"},
      {65535, 10, 20, Align::Right, ' ', "               65535"},
      {65535, 10, 25, Align::Right, ' ', "               65535"},  // fields hold 20 at most
      {10, 3, 0, Align::Left, ' ', "101"},                         // other bases carry no letter
  };
  for (const Case& c : cases) {
    PadChar = c.pad;
    SCOPED_TRACE(std::to_string(c.value) + " base " + std::to_string(c.base));
    EXPECT_EQ(FormatNumber(static_cast<uint16_t>(c.value), c.base, c.width, c.align), c.expected);
    EXPECT_EQ(FormatLongNumber(c.value, c.base, c.width, c.align), c.expected);
  }
  PadChar = ' ';
}

TEST_F(Format, ZeroPaddedFieldsLeavePadCharASpace) {
  struct Case {
    uint32_t value;
    uint16_t width;
    const char* expected;
  };
  const Case cases[] = {
      {0, 2, "00"},
      {7, 2, "07"},
      {99, 2, "99"},
      {100, 2, "10"},  // too wide: the first digits stay
      {42, 5, "00042"},
      {7, 0, "7"},  // width 0: the digits alone
      {4294967295u, 10, "4294967295"},
  };
  for (const Case& c : cases) {
    PadChar = '*';
    EXPECT_EQ(ZeroPadded(c.value, c.width), c.expected) << c.value;
    EXPECT_EQ(PadChar, ' ');
    EXPECT_EQ(FormatNumber(7, 10, 2, Align::Right), " 7") << "the next field pads with blanks";
  }
}

TEST_F(Format, LongNumbers) {
  struct Case {
    uint32_t value;
    uint16_t base;
    uint16_t width;
    Align align;
    const char* expected;
  };
  const Case cases[] = {
      {900, 10, 8, Align::Left, "900"},
      {900, 10, 8, Align::Right, "     900"},
      {4294967295u, 10, 0, Align::Left, "4294967295"},
      {4294967295u, 16, 0, Align::Left, "FFFFFFFFh"},
      {4294967295u, 8, 0, Align::Left, "37777777777c"},
      {123456789, 10, 8, Align::Right, "12345678"},
      // Base 2 text longer than 19 characters keeps its first 19.
      {4294967295u, 2, 0, Align::Left, "1111111111111111111"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLongNumber(c.value, c.base, c.width, c.align), c.expected) << c.value;
  }
}

TEST_F(Format, PlaceInField) {
  EXPECT_EQ(PlaceInField("abc", 5, Align::Right), "  abc");
  EXPECT_EQ(PlaceInField("abc", 5, Align::Left), "abc");
  EXPECT_EQ(PlaceInField("abcdef", 4, Align::Right), "abcd");
  EXPECT_EQ(PlaceInField("abc", 0, Align::Right), "abc");
  EXPECT_EQ(PlaceInField(std::string_view("ab\0cd", 5), 4, Align::Right), "  ab");
  PadChar = '*';
  EXPECT_EQ(PlaceInField("x", 3, Align::Right), "**x");
}

TEST_F(Format, Percent) {
  struct Case {
    uint32_t done;
    uint32_t total;
    uint16_t width;
    const char* expected;
  };
  const Case cases[] = {
      {1, 3, 7, " 33.33%"},
      {2, 3, 7, " 66.67%"},
      {1, 32, 7, "  3.12%"},  // 312.5 hundredths: ties go to the even neighbour
      {3, 32, 7, "  9.38%"},  // 937.5
      {5, 32, 7, " 15.62%"},  // 1562.5
      {7, 32, 7, " 21.88%"},  // 2187.5
      {5, 5, 7, "100.00%"},
      {0, 5, 7, "  0.00%"},
      {1, 200, 7, "  0.50%"},
      {1, 20000, 7, "  0.00%"},  // 0.5 hundredth rounds to even 0
      {3, 20000, 7, "  0.02%"},  // 1.5 rounds to 2
      {91, 200, 7, " 45.50%"},
      {0, 0, 7, "100.00%"},  // an empty file is complete
      {0, 0, 0, "100.00%"},
      {1, 3, 0, "33.33%"},
      {4294967295u, 4294967295u, 7, "100.00%"},
      {1, 4294967295u, 7, "  0.00%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPercent(c.done, c.total, c.width), c.expected) << c.done << "/" << c.total;
  }
  // Whatever rounding the process runs in, ties go to even, and its rounding
  // is left as it was.
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_EQ(FormatPercent(1, 32, 7), "  3.12%");
    EXPECT_EQ(FormatPercent(2, 3, 7), " 66.67%");
    EXPECT_EQ(std::fegetround(), mode);
    std::fesetround(FE_TONEAREST);
  }
}

TEST_F(Format, DosDatesAndTimes) {
  struct Case {
    uint16_t date;
    uint16_t time;
    const char* dateText;
    const char* timeText;
  };
  const Case cases[] = {
      {0x1EE4, 0x69B5, "07-04-95", "13:13:42"},
      {0x2821, 0x0000, "01-01-00", "00:00:00"},
      {0x32CF, 0xBF7D, "06-15-05", "23:59:58"},
      {0x16E4, 0x68B5, "07-04-91", "13:05:42"},
      // Nothing is range-checked: month 0, day 0, month 15, seconds 62.
      {0x0000, 0x001F, "00-00-80", "00:00:62"},
      {0xFFFF, 0xFFFF, "15-31-07", "31:63:62"},
  };
  for (const Case& c : cases) {
    std::string dateText = "stale";
    std::string timeText = "stale";
    PadChar = '0';
    FormatDosDateTime(c.date, c.time, dateText, timeText);
    EXPECT_EQ(dateText, c.dateText);
    EXPECT_EQ(timeText, c.timeText);
    EXPECT_EQ(PadChar, ' ') << "PadChar goes back to a space";
    EXPECT_EQ(FormatDosDate(c.date), c.dateText);
    EXPECT_EQ(FormatDosTime(c.time), c.timeText);
    EXPECT_EQ(PadChar, ' ');
  }
}

TEST_F(Format, RepeatChar) {
  EXPECT_EQ(RepeatChar(' ', 0), "");
  EXPECT_EQ(RepeatChar(' ', 4), "    ");
  EXPECT_EQ(RepeatChar(' ', 80), std::string(80, ' '));
  EXPECT_EQ(RepeatChar('-', 200), std::string(80, '-'));
}

}  // namespace
}  // namespace dvx
