// Sets on a damaged medium: unreadable and suspect ranges seeded in raw
// blocks, in packed blocks (at the first code, in the middle, at the last
// byte), in block records, in the directory and across a volume boundary.
// The set reader's walk and salvage must give exactly the ranges the rule
// gives (tests/fixtures/damaged_set.h), never a damaged byte as sound, and
// every byte outside them as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"
#include "tests/fixtures/damaged_set.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/content.h"

namespace dvx::testing {
namespace {

using platform::SectorState;
using Ranges = std::vector<ByteRange>;
constexpr SectorState kUnreadable = SectorState::Unreadable;
constexpr SectorState kSuspect = SectorState::Suspect;

// A.TXT packed in blocks 0-2, B.BIN raw in blocks 3-6, C.TXT packed in block
// 7; cut into three volumes inside the data of block 1 and of block 4.
struct Fixture {
  SetSpec spec;
  std::vector<std::string> contents;
  std::vector<Volume> volumes;
  std::vector<PlacedBlock> blocks;
};

const Fixture& TheSet() {
  static const Fixture fixture = [] {
    Fixture f;
    f.spec.files = {{"A.TXT", Text(70000, 1), 0x69B5, 0x1EE4, true},
                    {"B.BIN", Binary(40000, 2), 0x69B5, 0x1EE4, false, 10000},
                    {"C.TXT", Text(3000, 3), 0x69B5, 0x1EE4, true}};
    for (const FileSpec& file : f.spec.files) f.contents.push_back(file.data);
    const std::string stream = BuildStream(f.spec);
    const std::vector<PlacedBlock> whole = PlaceBlocks({Volume(stream.begin(), stream.end())});
    const std::vector<size_t> cuts = {whole[1].DataAt() + 3000, whole[4].DataAt() + 5000,
                                      stream.size()};
    size_t from = 0;
    for (size_t cut : cuts) {
      f.volumes.emplace_back(stream.begin() + static_cast<long>(from),
                             stream.begin() + static_cast<long>(cut));
      from = cut;
    }
    f.blocks = PlaceBlocks(f.volumes);
    return f;
  }();
  return fixture;
}

// A damaged range given by its block: `at` bytes from the start of its
// stored bytes (negative: in its record), or from their end.
struct Spot {
  size_t block = 0;
  int64_t at = 0;
  uint64_t length = 1;
  SectorState state = kUnreadable;
  bool fromEnd = false;
};

std::vector<StreamDamage> InStream(const std::vector<Spot>& spots) {
  const Fixture& set = TheSet();
  std::vector<StreamDamage> damage;
  for (const Spot& s : spots) {
    const PlacedBlock& b = set.blocks[s.block];
    const uint64_t begin =
        static_cast<uint64_t>(static_cast<int64_t>(s.fromEnd ? b.End() : b.DataAt()) + s.at);
    damage.push_back({begin, begin + s.length, s.state});
  }
  return damage;
}

// What a walk of the set reader gave.
struct Walked {
  std::vector<std::string> files;
  std::vector<Ranges> lost, suspect;
  std::vector<SetError> faults;
  SetError stop;
};

Walked WalkSet(MemoryVolumes& provider, bool decode) {
  const Fixture& set = TheSet();
  Walked w;
  for (const std::string& c : set.contents) w.files.emplace_back(c.size(), '\x55');
  w.lost.resize(set.contents.size());
  w.suspect.resize(set.contents.size());
  SetReader reader(provider);
  EXPECT_FALSE(reader.Open());
  SetBlock b;
  while (reader.Next(b, w.stop, decode) == SetReader::Step::kBlock) {
    // Damage is never delivered as sound: a caller that looks only at the
    // error sees it.
    if (b.Damaged()) {
      EXPECT_TRUE(b.error) << "block " << b.index << " of file " << b.file;
    }
    if (b.error) w.faults.push_back(b.error);
    if (b.error.fault == SetFault::kUnreadable) {
      EXPECT_FALSE(b.lost.empty());
    }
    if (b.error.fault == SetFault::kSuspect) {
      EXPECT_TRUE(b.lost.empty() && !b.suspect.empty());
    }
    AppendRanges(w.lost[b.file], b.lost, 0);
    AppendRanges(w.suspect[b.file], b.suspect, 0);
    std::copy(b.data.begin(), b.data.end(), w.files[b.file].begin() + b.fileOffset);
  }
  return w;
}

// Every byte outside `lost` is the original's; inside, zeros when `zeros`.
void ExpectBytes(const std::string& got, const std::string& original, const Ranges& lost,
                 bool zeros, const std::string& what) {
  ASSERT_EQ(got.size(), original.size()) << what;
  size_t at = 0;
  for (const ByteRange& r : lost) {
    EXPECT_EQ(got.substr(at, r.begin - at), original.substr(at, r.begin - at))
        << what << " differs before " << r.begin;
    if (zeros) {
      EXPECT_EQ(got.substr(r.begin, r.Length()), std::string(r.Length(), '\0')) << what;
    }
    at = r.end;
  }
  EXPECT_EQ(got.substr(at), original.substr(at)) << what << " differs after " << at;
}

class Gather : public SalvageSink {
 public:
  explicit Gather(const Fixture& set) {
    for (const std::string& c : set.contents) files.emplace_back(c.size(), '\x55');
    given.resize(set.contents.size());
  }
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    std::copy(bytes.begin(), bytes.end(), files[file].begin() + offset);
    given[file].push_back({offset, offset + bytes.size()});
  }
  void Settled(size_t, const SalvagedFile&) override {}
  std::vector<std::string> files;
  std::vector<Ranges> given;
};

bool Meets(const Ranges& a, const Ranges& b) {
  for (const ByteRange& x : a) {
    for (const ByteRange& y : b) {
      if (x.begin < y.end && y.begin < x.end) return true;
    }
  }
  return false;
}

struct Case {
  const char* what;
  std::vector<Spot> spots;
  // Where given, the ranges the rule must give for each file (anchors the
  // rule's own working out).
  std::optional<std::vector<Ranges>> lost = std::nullopt;
  std::optional<std::vector<Ranges>> suspect = std::nullopt;
};

void CheckCase(const Case& c) {
  SCOPED_TRACE(c.what);
  const Fixture& set = TheSet();
  const std::vector<StreamDamage> damage = InStream(c.spots);
  const ExpectedLoss expected = ExpectLoss(set.volumes, set.blocks, set.contents.size(), damage);
  if (c.lost) {
    EXPECT_EQ(expected.lost, *c.lost);
  }
  if (c.suspect) {
    EXPECT_EQ(expected.suspect, *c.suspect);
  }
  ASSERT_TRUE(expected.recordUnreadable.empty());

  for (bool decode : {true, false}) {
    MemoryVolumes provider = DamagedVolumes(set.volumes, damage);
    Walked w = WalkSet(provider, decode);
    EXPECT_FALSE(w.stop) << w.stop.Message();
    EXPECT_EQ(w.lost, expected.lost) << "decode " << decode;
    EXPECT_EQ(w.suspect, expected.suspect) << "decode " << decode;
    for (size_t i = 0; i < set.contents.size() && decode; ++i) {
      ExpectBytes(w.files[i], set.contents[i], expected.lost[i], true, set.spec.files[i].name);
    }
  }

  MemoryVolumes provider = DamagedVolumes(set.volumes, damage);
  Gather sink(set);
  SalvageReport report = Salvage(provider, &sink);
  ASSERT_FALSE(report.openError);
  for (size_t i = 0; i < set.contents.size(); ++i) {
    const SalvagedFile& f = report.files[i];
    const std::string& name = set.spec.files[i].name;
    EXPECT_EQ(f.lost, expected.lost[i]) << name;
    EXPECT_EQ(f.suspect, expected.suspect[i]) << name;
    EXPECT_FALSE(Meets(sink.given[i], f.lost)) << name << ": lost bytes handed on";
    ExpectBytes(sink.files[i], set.contents[i], f.lost, false, name);
    if (f.lost.empty()) {
      EXPECT_EQ(f.status, f.suspect.empty() ? SalvageStatus::kOk : SalvageStatus::kSuspect) << name;
    } else {
      EXPECT_TRUE(f.status == SalvageStatus::kDamaged || f.status == SalvageStatus::kPartial)
          << name << ": " << StatusName(f.status);
    }
  }
  EXPECT_FALSE(report.AllOk());
}

TEST(DamagedMedium, EachBlockLosesWhatTheRuleSays) {
  const Fixture& set = TheSet();
  const uint16_t a0 = set.blocks[0].record.storedLength;
  ASSERT_FALSE(set.blocks[0].record.IsRaw());
  ASSERT_TRUE(set.blocks[3].record.IsRaw());
  const Case cases[] = {
      {"raw block: exactly its unreadable bytes",
       {{4, 100, 50}},
       std::vector<Ranges>{{}, {{10100, 10150}}, {}}},
      {"raw block: suspect bytes beside lost ones",
       {{4, 100, 50}, {4, 200, 10, kSuspect}},
       std::vector<Ranges>{{}, {{10100, 10150}}, {}},
       std::vector<Ranges>{{}, {{10200, 10210}}, {}}},
      {"raw block: its first and last byte",
       {{3, 0, 1}, {3, 9999, 1}},
       std::vector<Ranges>{{}, {{0, 1}, {9999, 10000}}, {}}},
      {"packed block: the first code", {{0, 0, 1}}, std::vector<Ranges>{{{0, 31744}}, {}, {}}},
      // The first code is a plain byte: it makes one byte, and the second
      // code is the first to use byte 2.
      {"packed block: the second code", {{0, 2, 1}}, std::vector<Ranges>{{{1, 31744}}, {}, {}}},
      {"packed block: suspect from the second code",
       {{0, 2, 1, kSuspect}},
       std::vector<Ranges>{{}, {}, {}},
       std::vector<Ranges>{{{1, 31744}}, {}, {}}},
      {"packed block: in the middle", {{0, a0 / 2, 7}}},
      {"packed block: its last byte", {{0, -1, 1, kUnreadable, true}}},
      {"packed block: suspect, then unreadable later in it", {{0, 900, 3, kSuspect}, {0, 5000, 2}}},
      {"packed block: unreadable, then suspect later (nothing more to suspect)",
       {{0, 900, 3}, {0, 5000, 2, kSuspect}}},
      {"a suspect record: the whole raw block is suspect but its lost bytes",
       {{5, -2, 1, kSuspect}, {5, 10, 5}},
       std::vector<Ranges>{{}, {{20010, 20015}}, {}},
       std::vector<Ranges>{{}, {{20000, 20010}, {20015, 30000}}, {}}},
      {"a suspect record of a packed block",
       {{7, -4, 4, kSuspect}},
       std::vector<Ranges>{{}, {}, {}},
       std::vector<Ranges>{{}, {}, {{0, 3000}}}},
      {"a raw block across a volume end",
       {{4, 4950, 100}},
       std::vector<Ranges>{{}, {{14950, 15050}}, {}}},
      {"a packed block across a volume end", {{1, 2990, 20}}},
      {"damage in many blocks at once",
       {{0, 40, 2},
        {1, 7, 1, kSuspect},
        {2, -1, 1, kSuspect, true},
        {3, 0, 10000},
        {6, 5, 5},
        {7, 30, 1}}},
  };
  for (const Case& c : cases) CheckCase(c);
}

// An unreadable byte in a record loses the stream's thread: the walk stops
// there as at a broken record, and salvage finds the stream again after it
// with at most that block lost (its bytes, read soundly between the records
// around it, may be found again).
TEST(DamagedMedium, AnUnreadableRecordIsABrokenRecord) {
  const Fixture& set = TheSet();
  for (size_t block : {1u, 4u, 7u}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const PlacedBlock& b = set.blocks[block];
    const std::vector<StreamDamage> damage = InStream({{block, -3, 1}});
    MemoryVolumes provider = DamagedVolumes(set.volumes, damage);
    Walked w = WalkSet(provider, true);
    EXPECT_EQ(w.stop.fault, SetFault::kUnreadable);
    EXPECT_EQ(w.stop.detail, "block record could not be read (unreadable bytes)");
    EXPECT_EQ(w.stop.file, static_cast<int>(b.file));

    MemoryVolumes again = DamagedVolumes(set.volumes, damage);
    Gather sink(set);
    SalvageReport report = Salvage(again, &sink);
    for (size_t i = 0; i < set.contents.size(); ++i) {
      Ranges ideal;
      if (i == b.file) ideal.push_back({b.fileOffset, b.fileOffset + b.record.unpackedLength});
      EXPECT_TRUE(report.files[i].lost.empty() || report.files[i].lost == ideal) << i;
      ExpectBytes(sink.files[i], set.contents[i], report.files[i].lost, false, "salvaged");
    }
  }
}

// Suspect bytes of a packed block that were read wrongly: the codes after
// them do not decode. The bytes before the first suspect code hold; the
// rest is lost, and the block is reported corrupt.
TEST(DamagedMedium, APackedBlockThatFailsAfterSuspectBytesLosesTheRest) {
  const Fixture& set = TheSet();
  const PlacedBlock& b = set.blocks[0];
  std::vector<Volume> volumes = set.volumes;
  volumes[0][b.DataAt() + 3000] = 0xFF;  // two codes of 0xFxx: above any defined one
  const std::vector<StreamDamage> damage = {{b.DataAt() + 3000, b.DataAt() + 3001, kSuspect}};
  const std::vector<uint8_t> packed(set.volumes[0].begin() + static_cast<long>(b.DataAt()),
                                    set.volumes[0].begin() + static_cast<long>(b.End()));
  const uint32_t good = BytesOfCodes(packed, 2000, b.record.unpackedLength);
  ASSERT_GT(good, 0u);
  MemoryVolumes provider = DamagedVolumes(volumes, damage);
  Walked w = WalkSet(provider, true);
  ASSERT_EQ(w.faults.size(), 1u);
  EXPECT_EQ(w.faults[0].fault, SetFault::kCorruptBlock);
  EXPECT_EQ(w.lost[0], (Ranges{{good, 31744}}));
  EXPECT_TRUE(w.suspect[0].empty());
  ExpectBytes(w.files[0], set.contents[0], w.lost[0], true, "A.TXT");

  MemoryVolumes again = DamagedVolumes(volumes, damage);
  Gather sink(set);
  SalvageReport report = Salvage(again, &sink);
  EXPECT_EQ(report.files[0].lost, (Ranges{{good, 31744}}));
  EXPECT_EQ(report.files[0].status, SalvageStatus::kDamaged);
  ExpectBytes(sink.files[0], set.contents[0], report.files[0].lost, false, "A.TXT");
}

// The header and the directory: a byte never read there leaves nothing to
// read; one read with a data error leaves the set readable but never "all
// ok".
TEST(DamagedMedium, TheHeaderAndTheDirectory) {
  const Fixture& set = TheSet();
  struct HeadCase {
    const char* what;
    StreamDamage damage;
    SetFault fault;
    const char* detail;
  };
  const HeadCase cases[] = {
      {"unreadable header",
       {3, 4, kUnreadable},
       SetFault::kUnreadable,
       "the header could not be read (unreadable bytes)"},
      {"unreadable directory",
       {kHeaderBytes + 20, kHeaderBytes + 21, kUnreadable},
       SetFault::kUnreadable,
       "the directory could not be read (unreadable bytes)"},
      {"suspect directory", {kHeaderBytes + 20, kHeaderBytes + 21, kSuspect}, SetFault::kNone, ""},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryVolumes provider = DamagedVolumes(set.volumes, {c.damage});
    SetReader reader(provider);
    SetError e = reader.Open();
    EXPECT_EQ(e.fault, c.fault);
    EXPECT_EQ(e.detail, c.detail);
    EXPECT_EQ(reader.DirectorySuspect(), c.damage.state == kSuspect);
    MemoryVolumes again = DamagedVolumes(set.volumes, {c.damage});
    SalvageReport report = Salvage(again, nullptr);
    EXPECT_EQ(report.openError.fault, c.fault);
    EXPECT_EQ(report.directorySuspect, c.damage.state == kSuspect);
    EXPECT_FALSE(report.AllOk());
  }
}

}  // namespace
}  // namespace dvx::testing
