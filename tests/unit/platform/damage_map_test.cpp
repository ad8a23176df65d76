// The damage model of the media layer: ranges marked unreadable or suspect,
// and a damaged medium read as a drive reads it and as a salvage reads it.
#include "platform/media/damage_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "platform/media/damaged_source.h"

namespace dvx::platform {
namespace {

using R = ByteRange;
constexpr SectorState U = SectorState::Unreadable;
constexpr SectorState S = SectorState::Suspect;

struct Mark {
  uint64_t begin;
  uint64_t end;
  SectorState state;
};

TEST(DamageMap, MarksMergeAndTheWorseStateWins) {
  struct Case {
    const char* what;
    std::vector<Mark> marks;
    std::vector<R> unreadable;
    std::vector<R> suspect;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"one range", {{512, 1024, U}}, {{512, 1024}}, {}},
      {"adjacent ranges join", {{0, 512, U}, {512, 1024, U}}, {{0, 1024}}, {}},
      {"overlapping ranges join", {{0, 600, S}, {500, 1024, S}}, {}, {{0, 1024}}},
      {"unreadable over suspect cuts it",
       {{0, 1536, S}, {512, 1024, U}},
       {{512, 1024}},
       {{0, 512}, {1024, 1536}}},
      {"suspect never covers unreadable",
       {{512, 1024, U}, {0, 1536, S}},
       {{512, 1024}},
       {{0, 512}, {1024, 1536}}},
      {"empty and good marks do nothing",
       {{10, 10, U}, {20, 10, U}, {0, 100, SectorState::Good}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    DamageMap map;
    for (const Mark& m : c.marks) map.Mark(m.begin, m.end, m.state);
    EXPECT_EQ(map.Ranges(U, 0, 1 << 20), c.unreadable) << c.what;
    EXPECT_EQ(map.Ranges(S, 0, 1 << 20), c.suspect) << c.what;
    uint64_t u = 0;
    for (const R& r : c.unreadable) u += r.Length();
    EXPECT_EQ(map.Bytes(U), u) << c.what;
  }
}

TEST(DamageMap, QueriesAreClippedToTheAskedRange) {
  DamageMap map;
  map.Mark(100, 200, S);
  map.Mark(300, 400, U);
  EXPECT_EQ(map.Worst(0, 100), SectorState::Good);
  EXPECT_EQ(map.Worst(199, 300), S);
  EXPECT_EQ(map.Worst(150, 301), U);
  EXPECT_EQ(map.Worst(400, 500), SectorState::Good);
  EXPECT_EQ(map.Worst(350, 350), SectorState::Good);
  EXPECT_EQ(map.Ranges(U, 350, 1000), (std::vector<R>{{350, 400}}));
  EXPECT_EQ(map.Ranges(S, 150, 160), (std::vector<R>{{150, 160}}));
}

std::unique_ptr<MemoryMediaSource> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return std::make_unique<MemoryMediaSource>(std::move(bytes));
}

TEST(DamagedMediaSource, ADriveReadFailsOnAnyDamagedByte) {
  DamageMap map;
  map.Mark(512, 1024, U);
  map.Mark(2048, 2560, S);
  DamagedMediaSource source(Counting(4096), map, 4096);
  std::vector<uint8_t> out(512);
  EXPECT_EQ(source.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(source.ReadAt(511, out), MediaStatus::DataError);
  EXPECT_EQ(source.ReadAt(2000, out), MediaStatus::DataError);
  EXPECT_EQ(source.ReadAt(1024, out), MediaStatus::Ok);
  EXPECT_EQ(source.ReadAt(3585, out), MediaStatus::DataError);  // past the end
}

TEST(DamagedMediaSource, ASalvageReadGivesSuspectBytesAndZerosForUnreadable) {
  DamageMap map;
  map.Mark(4, 8, U);
  map.Mark(8, 12, S);
  DamagedMediaSource source(Counting(16), map, 16);
  std::vector<uint8_t> out(16, 0xEE);
  ASSERT_EQ(source.ReadWithDamage(0, out), MediaStatus::Ok);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(DamagedMediaSource, AnImageCutShortIsUnreadablePastItsEnd) {
  DamagedMediaSource source(Counting(10), DamageMap{}, 16);
  uint64_t size = 0;
  ASSERT_EQ(source.Size(size), MediaStatus::Ok);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(source.Damage()->Ranges(U, 0, 16), (std::vector<R>{{10, 16}}));
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_EQ(source.ReadAt(8, out), MediaStatus::DataError);
  ASSERT_EQ(source.ReadWithDamage(8, out), MediaStatus::Ok);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 10, 0, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> head(10);
  EXPECT_EQ(source.ReadAt(0, head), MediaStatus::Ok);
}

}  // namespace
}  // namespace dvx::platform
