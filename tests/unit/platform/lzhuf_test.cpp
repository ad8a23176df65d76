// The LZHUF unpacker: streams of the tests' packer come back whole, the
// window starts as TeleDisk's does, the output limit holds, and any bytes
// unpack without harm.
#include "platform/media/lzhuf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/fixtures/lzhuf_encoder.h"

namespace dvx::platform {
namespace {

using testing::LzhufBitWriter;
using testing::LzhufPack;
using testing::LzhufPutSymbol;

std::vector<uint8_t> Random(size_t n, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng() % alphabet);
  return out;
}

// The packer pads its last byte with zero bits, which may read as a few
// more literals: the text comes back, then at most 7 bytes of padding.
void ExpectRoundTrip(const std::vector<uint8_t>& text, const std::string& what) {
  std::vector<uint8_t> packed = LzhufPack(text);
  std::vector<uint8_t> out;
  ASSERT_TRUE(LzhufUnpack(packed, text.size() + 8, out)) << what;
  ASSERT_GE(out.size(), text.size()) << what;
  EXPECT_LT(out.size() - text.size(), 8u) << what;
  EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin())) << what;
}

TEST(Lzhuf, PackedStreamsComeBackWhole) {
  std::vector<uint8_t> text;
  for (int i = 0; i < 300; ++i) {
    std::string line = "line " + std::to_string(i % 37) + " of a text that repeats itself\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  std::vector<uint8_t> mixed = Random(20000, 3, 4);
  std::vector<uint8_t> zeros(5000, 0);
  mixed.insert(mixed.begin() + 7000, zeros.begin(), zeros.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> text;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"text", text},
      {"a long run (copies that overlap what they write)", std::vector<uint8_t>(100000, 0xE5)},
      // 70000 literals: the root's count passes 0x8000 twice, so the tree
      // is rebuilt.
      {"random bytes", Random(70000, 1)},
      {"few symbols, with a run", mixed},
  };
  for (const Case& c : cases) ExpectRoundTrip(c.text, c.what);
}

TEST(Lzhuf, SeededRandomStreamsComeBackWhole) {
  for (unsigned seed = 10; seed < 20; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> text = Random(rng() % 30000, seed, 1 + rng() % 256);
    ExpectRoundTrip(text, "seed " + std::to_string(seed));
  }
}

// The window starts as spaces: copies that reach before the first byte
// give spaces, as far back as the window goes.
TEST(Lzhuf, TheWindowStartsFilledWithSpaces) {
  LzhufTree tree;
  LzhufBitWriter bits;
  auto copy = [&](unsigned length, unsigned distance) {
    LzhufPutSymbol(tree, bits, static_cast<uint16_t>(256 + length - lzhuf::kMinCopy));
    LzhufPrefix prefix = LzhufUpperCode((distance - 1) >> lzhuf::kDistanceLowBits);
    bits.PutBits(prefix.code, prefix.bits);
    bits.PutBits(distance - 1, lzhuf::kDistanceLowBits);
  };
  copy(3, 1);
  LzhufPutSymbol(tree, bits, 'X');
  copy(4, 4096);  // the oldest byte: the window's first, still a space
  copy(3, 5);     // "X" and the two spaces after it
  std::vector<uint8_t> out;
  ASSERT_TRUE(LzhufUnpack(bits.Finish(), 100, out));
  out.resize(std::min<size_t>(out.size(), 11));
  EXPECT_EQ(std::string(out.begin(), out.end()), "   X    X  ");
}

TEST(Lzhuf, TheDistancePrefixCodeIsTheCanonicalOne) {
  struct Case {
    unsigned upper;
    LzhufPrefix expected;
  };
  const Case cases[] = {{0, {3, 0x0}},   {1, {4, 0x2}},   {3, {4, 0x4}},   {4, {5, 0x0A}},
                        {11, {5, 0x11}}, {12, {6, 0x24}}, {23, {6, 0x2F}}, {24, {7, 0x60}},
                        {47, {7, 0x77}}, {48, {8, 0xF0}}, {63, {8, 0xFF}}};
  for (const Case& c : cases) {
    LzhufPrefix got = LzhufUpperCode(c.upper);
    EXPECT_EQ(got.bits, c.expected.bits) << c.upper;
    EXPECT_EQ(got.code, c.expected.code) << c.upper;
  }
}

TEST(Lzhuf, TheOutputLimitHolds) {
  std::vector<uint8_t> text(10000, 0);
  std::vector<uint8_t> packed = LzhufPack(text);
  std::vector<uint8_t> out;
  EXPECT_FALSE(LzhufUnpack(packed, 5000, out));
  EXPECT_LE(out.size(), 5000u);
  EXPECT_FALSE(LzhufUnpack(LzhufPack(Random(100, 5)), 50, out));
  EXPECT_EQ(out.size(), 50u);
  EXPECT_TRUE(LzhufUnpack(packed, text.size() + 8, out));
}

TEST(Lzhuf, AnyBytesUnpackWithoutHarm) {
  for (unsigned seed = 0; seed < 50; ++seed) {
    std::vector<uint8_t> noise = Random(1 + seed * 37, seed);
    std::vector<uint8_t> out;
    EXPECT_TRUE(LzhufUnpack(noise, 1 << 20, out)) << seed;
    // Every symbol takes at least a bit and gives at most 60 bytes.
    EXPECT_LE(out.size(), noise.size() * 8 * lzhuf::kMaxCopy) << seed;
  }
}

}  // namespace
}  // namespace dvx::platform
