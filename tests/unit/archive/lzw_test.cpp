#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/format/lzw_codes.h"
#include "archive/unpack.h"
#include "dos/fault.h"
#include "tests/support/bytes.h"
#include "tests/support/content.h"
#include "tests/support/seed.h"

namespace dvx {
namespace {

using testing::Bytes;

struct FaultThrown {
  uint16_t number;
  std::string text;
};

class Lzw : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFaultInterceptForTests([](uint16_t number, std::string_view text) {
      throw FaultThrown{number, std::string(text)};
    });
  }
  void TearDown() override { SetFaultInterceptForTests(nullptr); }
};

constexpr uint8_t kGuard = 0xA5;

constexpr auto Of = testing::BytesOf;

Bytes Pack(const Bytes& input) {
  uint16_t n = LzwPack(input.data(), static_cast<uint16_t>(input.size()));
  EXPECT_LE(n, kPackedAreaBytes);
  return Bytes(PackedArea(), PackedArea() + n);
}

// Unpacks `stream` (copied into PackedArea) into a buffer of exactly `length`
// bytes followed by guard bytes that must survive.
Bytes Unpack(const Bytes& stream, uint16_t length) {
  std::memcpy(PackedArea(), stream.data(), stream.size());
  Bytes out(length + 16u, kGuard);
  LzwUnpack(static_cast<uint16_t>(stream.size()), length, out.data());
  for (size_t i = length; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuard) << "guard byte " << i - length << " overwritten";
  }
  out.resize(length);
  return out;
}

// Puts codes into the stream layout: pairs in three bytes, an odd last code in two.
Bytes Codes(const std::vector<unsigned>& codes) {
  Bytes out;
  for (size_t i = 0; i + 1 < codes.size(); i += 2) {
    out.push_back(static_cast<uint8_t>((codes[i] >> 8) << 4 | codes[i + 1] >> 8));
    out.push_back(static_cast<uint8_t>(codes[i]));
    out.push_back(static_cast<uint8_t>(codes[i + 1]));
  }
  if (codes.size() % 2 == 1) {
    out.push_back(static_cast<uint8_t>((codes.back() >> 8) << 4));
    out.push_back(static_cast<uint8_t>(codes.back()));
  }
  return out;
}

std::vector<unsigned> DecodeCodes(const Bytes& stream) {
  std::vector<unsigned> codes;
  for (size_t i = 0; i + 1 < stream.size(); i += 3) {
    codes.push_back((stream[i] >> 4) << 8 | stream[i + 1]);
    if (i + 2 < stream.size()) codes.push_back((stream[i] & 0x0F) << 8 | stream[i + 2]);
  }
  return codes;
}

// The packer as a plain dictionary: one entry per code written, a new
// generation once code 4095 has been assigned.
std::vector<unsigned> ReferenceCodes(const Bytes& input) {
  std::map<std::pair<unsigned, unsigned>, unsigned> dict;
  std::vector<unsigned> codes;
  unsigned next = 256;
  unsigned prefix = input[0];
  for (size_t i = 1; i < input.size(); ++i) {
    auto it = dict.find({prefix, input[i]});
    if (it != dict.end()) {
      prefix = it->second;
      continue;
    }
    codes.push_back(prefix);
    dict[{prefix, input[i]}] = next;
    if (++next == 4096) {
      dict.clear();
      next = 256;
    }
    prefix = input[i];
  }
  codes.push_back(prefix);
  return codes;
}

// The unpacker walking prefix chains, for streams that pass its tests; an
// empty result means the stream is corrupt. With `prefix`, codes that run
// out before `length` bytes are not corrupt: the result is what they make.
Bytes ReferenceUnpack(const std::vector<unsigned>& codes, size_t length, bool prefix = false) {
  std::vector<unsigned> prefixOf(4096, 0);
  std::vector<uint8_t> suffix(4096, 0);
  Bytes out;
  size_t i = 0;
  unsigned next = 4095;
  uint8_t first = 0;
  while (out.size() < length) {
    if (i >= codes.size()) return prefix ? out : Bytes{};
    unsigned code = codes[i++];
    if (next == 4095) {
      if (code >= 256) return {};
      next = 256;
      prefixOf[256] = code;
      first = static_cast<uint8_t>(code);
      out.push_back(first);
      continue;
    }
    unsigned k = next;
    prefixOf[k + 1] = code;
    if (code > k) return {};
    Bytes chain;
    unsigned c = code;
    if (code == k) {
      chain.push_back(first);
      c = prefixOf[k];
    }
    while (c >= 256) {
      chain.push_back(suffix[c]);
      c = prefixOf[c];
    }
    chain.push_back(static_cast<uint8_t>(c));
    if (out.size() + chain.size() > length) return {};
    out.insert(out.end(), chain.rbegin(), chain.rend());
    suffix[k] = static_cast<uint8_t>(c);
    first = static_cast<uint8_t>(c);
    next = k + 1;
  }
  return out;
}

TEST_F(Lzw, PacksAndUnpacksTheWorkedExamples) {
  struct Case {
    const char* text;
    Bytes packed;
  };
  const Case cases[] = {
      {"abcabcabc", {0x00, 0x61, 0x62, 0x01, 0x63, 0x00, 0x11, 0x02, 0x01}},
      {"a", {0x00, 0x61}},
      {"ab", {0x00, 0x61, 0x62}},
      {"abab", {0x00, 0x61, 0x62, 0x10, 0x00}},
      {"aaaa", {0x01, 0x61, 0x00, 0x00, 0x61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes text = Of(c.text);
    EXPECT_EQ(Pack(text), c.packed);
    EXPECT_EQ(Unpack(c.packed, static_cast<uint16_t>(text.size())), text);
  }
}

TEST_F(Lzw, StopsAtTheLengthAndIgnoresWhatFollows) {
  const Bytes aaaa = {0x01, 0x61, 0x00, 0x00, 0x61};
  EXPECT_EQ(Unpack(aaaa, 3), Of("aaa"));  // the third code is never needed
  const Bytes abc = {0x00, 0x61, 0x62, 0x01, 0x63, 0x00, 0x11, 0x02, 0x01, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Unpack(abc, 9), Of("abcabcabc"));
  EXPECT_EQ(Unpack(abc, 1), Of("a"));
}

TEST_F(Lzw, CorruptStreamsEndTheRunWithFaultZero) {
  struct Case {
    const char* what;
    Bytes stream;
    uint16_t length;
  };
  const Case cases[] = {
      {"aaaa cut at 2: the second string ends at 3", {0x01, 0x61, 0x00, 0x00, 0x61}, 2},
      {"second code 0x101 above the next free code", Codes({0x61, 0x101}), 5},
      {"unpacked length 0", {0x00, 0x61}, 0},
      {"unpacked length above 31,744", {0x00, 0x61}, 31745},
      {"first code of a block not a byte", Codes({0x100, 0x61}), 2},
      {"string longer than what is left", Codes({0x61, 0x62, 0x100, 0x102}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Unpack(c.stream, c.length);
      ADD_FAILURE() << "unpacked a corrupt stream";
    } catch (const FaultThrown& fault) {
      EXPECT_EQ(fault.number, 0);
      EXPECT_EQ(fault.text, "Corrupt packed block");
    }
  }
}

TEST_F(Lzw, EntriesOfAnEarlierBlockAreNeverUsed) {
  // A long block fills the tables with entries 256 and up...
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>("lorem ipsum "[i % 12]));
  Bytes packed = Pack(text);
  ASSERT_EQ(Unpack(packed, static_cast<uint16_t>(text.size())), text);
  // ...which a fresh block may not refer to before defining them.
  EXPECT_THROW(Unpack(Codes({0x61, 0x62, 0x120}), 10), FaultThrown);
  EXPECT_THROW(Unpack(Codes({0x61, 0x101, 0x61}), 10), FaultThrown);
}

TEST_F(Lzw, AStreamIsReadOnlyWithinItsStoredLength) {
  // Every code of an all-zero area is the byte 0, one byte each: PackedArea
  // holds 14,336 of them, so a longer block needs codes from beyond it.
  std::memset(PackedArea(), 0, kPackedAreaBytes);
  Bytes out(31744 + 1, kGuard);
  LzwUnpack(kPackedAreaBytes, 14336, out.data());
  EXPECT_EQ(out[14335], 0);
  EXPECT_EQ(out[14336], kGuard);
  EXPECT_THROW(LzwUnpack(kPackedAreaBytes, 14337, out.data()), FaultThrown);
  EXPECT_THROW(LzwUnpack(kPackedAreaBytes, 31744, out.data()), FaultThrown);
  EXPECT_EQ(out[31744], kGuard);
  // Codes left in the area by an earlier block are never taken: a block that
  // claims fewer stored bytes than its codes need is corrupt.
  struct Case {
    uint16_t storedLength;
    uint16_t length;
  };
  const Case cases[] = {{0, 1}, {0, 10}, {2, 2}, {3, 3}, {4, 3}, {1, 1}, {kPackedAreaBytes + 1, 1}};
  for (const Case& c : cases) {
    EXPECT_THROW(LzwUnpack(c.storedLength, c.length, out.data()), FaultThrown)
        << c.storedLength << " stored bytes, " << c.length << " unpacked";
  }
  LzwUnpack(2, 1, out.data());  // one code in two bytes
  LzwUnpack(3, 2, out.data());  // two codes in three
  LzwUnpack(5, 3, out.data());  // three codes in five
}

TEST_F(Lzw, UnpackersWithWorkAreasOfTheirOwnAgreeWithTheProcessOne) {
  std::mt19937 rng(7);
  Bytes text;
  for (int i = 0; i < 20000; ++i)
    text.push_back(static_cast<uint8_t>("abcab cabbage "[rng() % 14]));
  Bytes packed = Pack(text);
  LzwUnpacker first, second;
  Bytes a(text.size()), b(text.size());
  // Interleaved use: neither sees the other's tables.
  ASSERT_TRUE(first.Unpack(packed.data(), static_cast<uint16_t>(packed.size()), a.data(),
                           static_cast<uint16_t>(text.size())));
  EXPECT_FALSE(second.Unpack(packed.data(), 4, b.data(), static_cast<uint16_t>(text.size())));
  ASSERT_TRUE(second.Unpack(packed.data(), static_cast<uint16_t>(packed.size()), b.data(),
                            static_cast<uint16_t>(text.size())));
  EXPECT_EQ(a, text);
  EXPECT_EQ(b, text);
  EXPECT_EQ(Unpack(packed, static_cast<uint16_t>(text.size())), text);
}

TEST_F(Lzw, StartsANewGenerationAfter3840CodesInBothDirections) {
  // Noise makes a new entry at nearly every code, and fits PackedArea
  // because it is shorter than 14,336 bytes.
  std::mt19937 rng(1);
  Bytes input(14000);
  for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
  uint16_t n = LzwPack(input.data(), static_cast<uint16_t>(input.size()));
  ASSERT_LE(n, kPackedAreaBytes);
  Bytes packed(PackedArea(), PackedArea() + n);
  std::vector<unsigned> codes = DecodeCodes(packed);
  ASSERT_GT(codes.size(), 2u * 3840);
  EXPECT_EQ(codes, ReferenceCodes(input));
  for (unsigned code : codes) ASSERT_NE(code, 4095u);
  EXPECT_LT(codes[3840], 256u) << "the 3,841st code starts a generation";
  EXPECT_LT(codes[7680], 256u);
  EXPECT_EQ(Unpack(packed, static_cast<uint16_t>(input.size())), input);
}

// The unpacker copies strings 16 bytes at a time and changes to exact copies
// near the end of the block: every length from 1 up, with strings of one
// byte, of a few, of more than 16, and codes that complete their own entry
// (runs of one byte), must come back whole with the guard bytes intact.
TEST_F(Lzw, EveryBlockLengthComesBackWholeWhateverItsLastString) {
  const std::string patterns[] = {
      std::string(300, 'a'),  // each code completes its own entry, strings grow to 24
      "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc",
      "0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij"
      "0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij",
      "the restore of the archive of the disk of the restore of the archive of the disk",
  };
  for (const std::string& pattern : patterns) {
    Bytes all;
    while (all.size() < 400) all.insert(all.end(), pattern.begin(), pattern.end());
    for (uint16_t length = 1; length <= 400; ++length) {
      SCOPED_TRACE(pattern.substr(0, 12) + " cut at " + std::to_string(length));
      Bytes input(all.begin(), all.begin() + length);
      ASSERT_EQ(Unpack(Pack(input), length), input);
    }
  }
}

// Entries are defined anew in each generation: a code that was defined in the
// previous generation but not yet in this one is corrupt.
TEST_F(Lzw, ANewGenerationForgetsTheEntriesOfTheLastOne) {
  std::vector<unsigned> codes = {'a'};
  codes.insert(codes.end(), 3839, 'b');  // 3,840 codes: entries 256 to 4094 made
  codes.push_back('c');                  // the 3,841st code starts over
  struct Case {
    const char* what;
    std::vector<unsigned> tail;
    const char* expected;  // the bytes after the first 3,840; null: corrupt
  };
  const Case cases[] = {
      {"the code being completed", {0x100, 0x101}, "cccccc"},
      {"a byte, then the entry it made", {'d', 0x100}, "cdcd"},
      {"an entry of the previous generation", {0x100, 0x180}, nullptr},
      {"the last entry of the previous generation", {0xFFE}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned> stream = codes;
    stream.insert(stream.end(), c.tail.begin(), c.tail.end());
    Bytes expected = Bytes{'a'};
    expected.insert(expected.end(), 3839, 'b');
    if (c.expected == nullptr) {
      EXPECT_THROW(Unpack(Codes(stream), 3840 + 5), FaultThrown);
      continue;
    }
    Bytes tail = Of(c.expected);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Unpack(Codes(stream), static_cast<uint16_t>(expected.size())), expected);
  }
}

// The code readers take codes out of a stream of exactly its stored length
// (so that AddressSanitizer sees any read past it), from any code on, any
// number of them.
TEST_F(Lzw, CodeReadersAgreeAndReadOnlyTheStoredBytes) {
  std::mt19937 rng(3);
  for (unsigned size : {2u, 3u, 5u, 16u, 17u, 18u, 30u, 31u, 47u, 200u}) {
    std::vector<uint8_t> stream(size);
    for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
    const unsigned codes = size / 3 * 2 + (size % 3 == 2 ? 1 : 0);
    for (unsigned index = 0; index < codes; ++index) {
      for (unsigned count = 1; index + count <= codes; ++count) {
        std::vector<uint16_t> expected(count), byPair(count), portable(count);
        for (unsigned i = 0; i < count; ++i)
          expected[i] = static_cast<uint16_t>(lzw::GetCode(stream.data(), index + i));
        lzw::GetCodesByPair(stream.data(), index, count, byPair.data());
        ASSERT_EQ(byPair, expected) << size << " bytes, codes " << index << " + " << count;
        lzw::GetCodesPortable(stream.data(), size, index, count, portable.data());
        ASSERT_EQ(portable, expected) << size << " bytes, codes " << index << " + " << count;
#ifdef DVX_LZW_SSSE3
        if (!lzw::HasSsse3()) continue;
        std::vector<uint16_t> fast(count);
        lzw::GetCodesSsse3(stream.data(), size, index, count, fast.data());
        ASSERT_EQ(fast, expected) << size << " bytes, codes " << index << " + " << count;
#endif
      }
    }
  }
}

// The portable code reader, and a block made in the unpacker's own area and
// copied out (as where the destination lies too far from the table of byte
// values), give the same bytes and the same decisions.
TEST_F(Lzw, OtherWaysOfUnpackingGiveTheSame) {
  struct Way {
    const char* what;
    void (*use)(bool);
  };
  const Way ways[] = {{"portable code reader", lzw::UsePortableCodeReader},
                      {"spill area", lzw::UseSpillArea}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    struct Use {
      explicit Use(void (*use)(bool)) : use(use) { use(true); }
      ~Use() { use(false); }
      void (*use)(bool);
    } in(way.use);
    std::mt19937 rng(11);
    for (unsigned alphabet : {2u, 26u, 256u}) {
      Bytes input(14336);
      for (uint8_t& b : input) b = static_cast<uint8_t>(rng() % alphabet);
      EXPECT_EQ(Unpack(Pack(input), 14336), input) << "alphabet " << alphabet;
    }
    Bytes runs(31744, 'z');  // strings over 16 bytes and codes that complete themselves
    EXPECT_EQ(Unpack(Pack(runs), 31744), runs);
    EXPECT_THROW(Unpack(Codes({0x61, 0x101}), 5), FaultThrown);
    EXPECT_THROW(Unpack(Codes({0x61, 0x62, 0x100, 0x102}), 6), FaultThrown);
  }
}

Bytes RandomBytes(std::mt19937& rng, size_t n, unsigned alphabet) {
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng() % alphabet);
  return out;
}

TEST_F(Lzw, RoundTripsMatchTheReferenceDictionary) {
  const testing::TestSeed seed;
  std::mt19937 rng(seed.value());
  std::vector<Bytes> inputs;
  inputs.push_back(Bytes(31744, 'z'));  // longest strings
  inputs.push_back(Bytes(1, 0));
  inputs.push_back(Bytes(14336, 0xFF));
  for (int i = 0; i < 40; ++i) {
    size_t n = 1 + rng() % 31744;
    unsigned alphabet = std::vector<unsigned>{2, 4, 26, 256}[rng() % 4];
    inputs.push_back(RandomBytes(rng, n, alphabet));
  }
  for (const Bytes& input : inputs) {
    SCOPED_TRACE("length " + std::to_string(input.size()));
    uint16_t n = LzwPack(input.data(), static_cast<uint16_t>(input.size()));
    std::vector<unsigned> expected = ReferenceCodes(input);
    uint16_t expectedLength =
        static_cast<uint16_t>(expected.size() / 2 * 3 + expected.size() % 2 * 2);
    if (expectedLength > kPackedAreaBytes) {
      EXPECT_GT(n, kPackedAreaBytes);
      continue;
    }
    ASSERT_EQ(n, expectedLength);
    Bytes packed(PackedArea(), PackedArea() + n);
    ASSERT_EQ(DecodeCodes(packed), expected);
    ASSERT_EQ(Unpack(packed, static_cast<uint16_t>(input.size())), input);
  }
}

TEST_F(Lzw, ABlockThatDoesNotFitReportsALengthAbovePackedArea) {
  std::mt19937 rng(7);
  Bytes noise = RandomBytes(rng, 31744, 256);
  EXPECT_GT(LzwPack(noise.data(), 31744), kPackedAreaBytes);
  Bytes fits = RandomBytes(rng, 14336, 256);  // at most one code per byte
  EXPECT_LE(LzwPack(fits.data(), 14336), kPackedAreaBytes);
}

// Random code streams, mostly valid, padded with byte codes to fill
// PackedArea: the unpacker gives what the chain walk gives, and reports
// corruption wherever the chain walk finds it or runs out of codes.
TEST_F(Lzw, HostileStreamsAgreeWithTheChainWalk) {
  const testing::TestSeed seed;
  std::mt19937 rng(seed.value());
  constexpr size_t kAreaCodes = kPackedAreaBytes / 3 * 2;
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned> codes;
    unsigned next = 4095;
    size_t count = 1 + rng() % 9000;
    for (size_t i = 0; i < count; ++i) {
      unsigned code;
      if (rng() % 800 == 0) {
        code = rng() % 4096;  // anything at all
      } else if (next == 4095) {
        code = rng() % 256;
      } else {
        code = rng() % 3 == 0 ? rng() % 256 : 256 + rng() % (next - 255);
      }
      codes.push_back(code);
      next = next == 4095 ? 256 : next + 1;
    }
    codes.resize(kAreaCodes, 0);
    uint16_t length = static_cast<uint16_t>(1 + rng() % 31744);
    Bytes expected = ReferenceUnpack(codes, length);
    Bytes stream = Codes(codes);
    ASSERT_EQ(stream.size(), kPackedAreaBytes);
    if (expected.empty()) {
      EXPECT_THROW(Unpack(stream, length), FaultThrown) << "round " << round;
    } else {
      ASSERT_EQ(Unpack(stream, length), expected) << "round " << round;
    }
  }
}

// Each byte of a stream is used by the code FirstCodeUsing names first and by
// no code before it: changing the byte changes that code and leaves every
// earlier one as it was.
TEST_F(Lzw, FirstCodeUsingNamesTheFirstCodeAByteChanges) {
  EXPECT_EQ(lzw::FirstCodeUsing(0), 0u);  // both codes of the first pair
  EXPECT_EQ(lzw::FirstCodeUsing(1), 0u);
  EXPECT_EQ(lzw::FirstCodeUsing(2), 1u);
  EXPECT_EQ(lzw::FirstCodeUsing(3), 2u);
  EXPECT_EQ(lzw::FirstCodeUsing(6 * 3 + 2), 13u);
  EXPECT_EQ(lzw::FirstCodeUsing(7), lzw::CodesIn(7));  // the lone trailing byte holds no code
  std::mt19937 rng(5);
  for (size_t count : {1u, 2u, 7u, 8u}) {
    std::vector<unsigned> codes;
    for (size_t i = 0; i < count; ++i) codes.push_back(rng() % 4096);
    const Bytes stream = Codes(codes);
    for (size_t b = 0; b < stream.size(); ++b) {
      Bytes changed = stream;
      changed[b] ^= 0xFF;
      const std::vector<unsigned> after = DecodeCodes(changed);
      const unsigned first = lzw::FirstCodeUsing(static_cast<unsigned>(b));
      ASSERT_LT(first, count) << "byte " << b;
      EXPECT_NE(after[first], codes[first]) << "byte " << b;
      for (unsigned c = 0; c < first; ++c) EXPECT_EQ(after[c], codes[c]) << "byte " << b;
    }
  }
}

// UnpackPrefix into a buffer of `length` bytes followed by guard bytes that
// must survive. Returns the bytes made, or nothing for a corrupt stream.
std::optional<Bytes> UnpackPrefix(const Bytes& stream, unsigned codes, uint16_t length) {
  static LzwUnpacker unpacker;
  Bytes out(length + 16u, kGuard);
  uint16_t made = 0xFFFF;
  const bool sound = unpacker.UnpackPrefix(stream.data(), static_cast<uint16_t>(stream.size()),
                                           codes, out.data(), length, made);
  for (size_t i = length; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuard) << "guard byte " << i - length << " overwritten";
  }
  if (!sound) return std::nullopt;
  EXPECT_LE(made, length);
  out.resize(made);
  return out;
}

// The first K codes of a block make exactly their own strings, whole, and
// nothing is written past the block: strings of one byte, of many, over 16,
// codes that complete themselves, and prefixes that end in a later
// generation, in every way of unpacking.
TEST_F(Lzw, APrefixOfCodesMakesExactlyTheirStrings) {
  std::mt19937 rng(3);
  std::vector<Bytes> inputs;
  inputs.push_back(Bytes(31744, 'z'));
  inputs.push_back(RandomBytes(rng, 14336, 256));  // about one code a byte: three generations
  inputs.push_back(RandomBytes(rng, 20000, 4));
  const std::string text = testing::Text(25000, 9);
  inputs.push_back(Bytes(text.begin(), text.end()));
  struct Way {
    const char* what;
    void (*use)(bool);
  };
  const Way ways[] = {{"default", [](bool) {}},
                      {"portable code reader", lzw::UsePortableCodeReader},
                      {"spill area", lzw::UseSpillArea}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    struct Use {
      explicit Use(void (*use)(bool)) : use(use) { use(true); }
      ~Use() { use(false); }
      void (*use)(bool);
    } in(way.use);
    for (const Bytes& input : inputs) {
      const Bytes packed = Pack(input);
      const std::vector<unsigned> codes = DecodeCodes(packed);
      const auto length = static_cast<uint16_t>(input.size());
      const unsigned n = static_cast<unsigned>(codes.size());
      for (unsigned k :
           {0u, 1u, 2u, 3u, 17u, n / 3, n / 2 + 1, 3839u, 3840u, 3841u, n - 1, n, n + 7}) {
        if (k > n + 7) continue;
        SCOPED_TRACE("length " + std::to_string(length) + ", codes " + std::to_string(k) + " of " +
                     std::to_string(n));
        std::optional<Bytes> made = UnpackPrefix(packed, k, length);
        ASSERT_TRUE(made.has_value());
        const std::vector<unsigned> first(codes.begin(), codes.begin() + std::min(k, n));
        const Bytes expected = k == 0 ? Bytes{} : ReferenceUnpack(first, length, true);
        ASSERT_EQ(made->size(), expected.size());
        EXPECT_TRUE(std::equal(made->begin(), made->end(), input.begin()));
        if (k >= n) {
          EXPECT_EQ(made->size(), length);
        }
      }
    }
  }
}

// Hostile code streams cut at a random code: the prefix is corrupt exactly
// where the chain walk finds it corrupt within those codes, and otherwise
// makes what the chain walk makes.
TEST_F(Lzw, HostilePrefixesAgreeWithTheChainWalk) {
  const testing::TestSeed seed;
  std::mt19937 rng(seed.value());
  for (int round = 0; round < 300; ++round) {
    std::vector<unsigned> codes;
    unsigned next = 4095;
    const size_t count = 1 + rng() % 6000;
    for (size_t i = 0; i < count; ++i) {
      unsigned code = next == 4095 ? rng() % 256 : 256 + rng() % (next - 255);
      if (rng() % 1000 == 0) code = rng() % 4096;  // anything at all
      if (rng() % 3 == 0) code = rng() % 256;
      codes.push_back(code);
      next = next == 4095 ? 256 : next + 1;
    }
    const auto length = static_cast<uint16_t>(1 + rng() % 31744);
    const auto k = static_cast<unsigned>(1 + rng() % count);
    const std::vector<unsigned> first(codes.begin(), codes.begin() + k);
    const Bytes expected = ReferenceUnpack(first, length, true);
    std::optional<Bytes> made = UnpackPrefix(Codes(codes), k, length);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(made.has_value(), !expected.empty());
    if (made) {
      ASSERT_EQ(*made, expected);
    }
  }
}

}  // namespace
}  // namespace dvx
