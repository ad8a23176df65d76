#include <gtest/gtest.h>

#include <array>

#include "platform/text/ascii.h"
#include "platform/text/little_endian.h"

namespace dvx::platform {
namespace {

TEST(TextHelpers, UpperCaseTouchesOnlyAsciiLetters) {
  // "`", "{", "@" and "[" sit next to the letters; code page 437 letters
  // (a-umlaut 84, e-acute 82) stay as they are.
  EXPECT_EQ(UpperAscii(std::string_view("az`{@[AZ09.~")), "AZ`{@[AZ09.~");
  EXPECT_EQ(UpperAscii(std::string_view("\x84\x82x")), "\x84\x82X");
  EXPECT_TRUE(IsLowerAscii('a'));
  EXPECT_TRUE(IsLowerAscii('z'));
  EXPECT_FALSE(IsLowerAscii('`'));
  EXPECT_FALSE(IsLowerAscii('{'));
  EXPECT_FALSE(IsLowerAscii('A'));
}

TEST(TextHelpers, SameUpperAsciiComparesCaseBlindOnlyForAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"1.44m", "1.44M", true}, {"dmf", "DMF", true},    {"", "", true},
      {"DMF", "DMF ", false},   {"DMF", "DM", false},    {"@", "`", false},
      {"[", "{", false},        {"\x84", "\x8E", false},  // a-umlaut and A-umlaut differ
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameUpperAscii(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameUpperAscii(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(TextHelpers, LittleEndianStoresTheLowByteFirst) {
  std::array<uint8_t, 7> bytes{};
  bytes.fill(0xEE);
  PutLe16(bytes.data() + 1, 0x1234);
  PutLe32(bytes.data() + 3, 0x89ABCDEF);
  EXPECT_EQ(bytes, (std::array<uint8_t, 7>{0xEE, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
  EXPECT_EQ(GetLe16(bytes.data() + 1), 0x1234);
  EXPECT_EQ(GetLe32(bytes.data() + 3), 0x89ABCDEFu);
  // High bytes with the top bit set are not sign-extended.
  const uint8_t high[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(GetLe16(high), 0xFFFF);
  EXPECT_EQ(GetLe32(high), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace dvx::platform
