// Salvage of damaged sets, in memory: seeded random sets made by the packer,
// one fault of each kind, and the salvaged files checked against the
// originals. Nothing may be reported restored that is not byte-exact; how
// often the report is exactly the blocks the fault touched is measured.
#include "archive/format/salvage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/set_reader.h"
#include "tests/fixtures/damaged_set.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/e2e_fixture.h"
#include "tests/support/seed.h"
#include "tests/support/temp_dir.h"
#include "tools/pack_set.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

using Volume = std::vector<uint8_t>;
using Volumes = std::vector<std::optional<Volume>>;

// Where one block of a clean set lies: its record's place in the stream
// (counted across all volumes) and its range in its file.
struct Layout {
  size_t file;
  uint32_t fileOffset;
  BlockRecord record;
  uint64_t streamAt;
};

struct RandomSet {
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::vector<Volume> volumes;
  std::vector<Layout> blocks;
  std::vector<uint64_t> volumeStart;  // stream offset of each volume
};

// A set of 3 to 9 files of text, random bytes or nothing, packed or stored,
// in volumes small enough that it spans several.
RandomSet MakeRandomSet(unsigned seed, const fs::path& dir) {
  std::mt19937 random(seed);
  RandomSet set;
  const size_t files = 3 + random() % 7;
  std::vector<std::string> paths;
  fs::create_directories(dir / "in");
  for (size_t i = 0; i < files; ++i) {
    std::string name = "F" + std::to_string(i) + (i % 2 ? ".TXT" : ".BIN");
    size_t size = random() % 5 == 0 ? random() % 40 : random() % 120000;
    if (random() % 12 == 0) size = 0;
    std::string data = random() % 2 ? Text(size, random()) : Binary(size, random());
    WriteFile(dir / "in" / name, data);
    paths.push_back((dir / "in" / name).string());
    set.names.push_back(name);
    set.contents.push_back(data);
  }
  PackOptions options;
  options.outDir = (dir / "set").string();
  options.store = random() % 4 == 0;
  const uint16_t blockSizes[] = {31744, 31744, 16384, 5000};
  options.blockBytes = blockSizes[random() % 4];
  options.volumeBytes = 20000 + random() % 60000;
  std::string error;
  PackResult result;
  EXPECT_TRUE(PackSet(options, paths, error, &result)) << error;
  uint64_t at = 0;
  for (const std::string& p : result.volumePaths) {
    std::string bytes = ReadFile(p);
    set.volumes.emplace_back(bytes.begin(), bytes.end());
    set.volumeStart.push_back(at);
    at += bytes.size();
  }
  Volumes memory(set.volumes.begin(), set.volumes.end());
  MemoryVolumes provider(memory);
  SetReader reader(provider);
  EXPECT_FALSE(reader.Open());
  SetBlock b;
  SetError e;
  while (reader.Next(b, e, false) == SetReader::Step::kBlock) {
    set.blocks.push_back(
        {b.file, b.fileOffset, b.record, set.volumeStart[b.at.volume - 1] + b.at.offset});
  }
  EXPECT_FALSE(e) << e.Message();
  return set;
}

// A fault: the damaged volumes and the stream bytes it took away or changed.
struct Fault {
  Volumes volumes;
  uint64_t lostBegin = 0;  // stream offsets of the clean set
  uint64_t lostEnd = 0;
  unsigned volume = 0;  // the volume it made missing or short, else 0
  VolumeState state = VolumeState::kPresent;
};

using FaultMaker = std::function<bool(const RandomSet&, std::mt19937&, Fault&)>;

bool DeleteVolume(const RandomSet& set, std::mt19937& random, Fault& f) {
  if (set.volumes.size() < 2) return false;
  unsigned v = 2 + random() % (set.volumes.size() - 1);
  f.volumes.assign(set.volumes.begin(), set.volumes.end());
  f.volumes[v - 1].reset();
  f.lostBegin = set.volumeStart[v - 1];
  f.lostEnd = f.lostBegin + set.volumes[v - 1].size();
  f.volume = v;
  f.state = VolumeState::kMissing;
  return true;
}

// Any volume but the last, cut somewhere after the directory.
bool CutVolume(const RandomSet& set, std::mt19937& random, Fault& f) {
  if (set.volumes.size() < 3) return false;
  unsigned v = 1 + random() % (set.volumes.size() - 1);
  uint64_t first = v == 1 ? set.blocks[0].streamAt : 0;
  uint64_t size = set.volumes[v - 1].size();
  uint64_t cut = first + random() % (size - first);
  f.volumes.assign(set.volumes.begin(), set.volumes.end());
  f.volumes[v - 1]->resize(cut);
  f.lostBegin = set.volumeStart[v - 1] + cut;
  f.lostEnd = set.volumeStart[v - 1] + size;
  f.volume = v;
  f.state = VolumeState::kShort;
  return true;
}

uint8_t& StreamByte(const RandomSet& set, Volumes& volumes, uint64_t at) {
  size_t v = 0;
  while (v + 1 < set.volumeStart.size() && set.volumeStart[v + 1] <= at) ++v;
  return (*volumes[v])[at - set.volumeStart[v]];
}

// The first code of a packed block made a dictionary code: a stream that
// cannot decode.
bool CorruptBlock(const RandomSet& set, std::mt19937& random, Fault& f) {
  std::vector<const Layout*> packed;
  for (const Layout& b : set.blocks) {
    if (!b.record.IsRaw()) packed.push_back(&b);
  }
  if (packed.empty()) return false;
  const Layout& b = *packed[random() % packed.size()];
  f.volumes.assign(set.volumes.begin(), set.volumes.end());
  uint64_t at = b.streamAt + kBlockRecordBytes;
  StreamByte(set, f.volumes, at) |= 0xF0;
  f.lostBegin = at;
  f.lostEnd = at + 1;
  return true;
}

bool OverwriteRecord(const RandomSet& set, std::mt19937& random, Fault& f) {
  const Layout& b = set.blocks[random() % set.blocks.size()];
  f.volumes.assign(set.volumes.begin(), set.volumes.end());
  bool changed = false;
  for (uint64_t i = 0; i < kBlockRecordBytes; ++i) {
    uint8_t& byte = StreamByte(set, f.volumes, b.streamAt + i);
    uint8_t value = static_cast<uint8_t>(random());
    changed = changed || value != byte;
    byte = value;
  }
  f.lostBegin = b.streamAt;
  f.lostEnd = b.streamAt + kBlockRecordBytes;
  return changed;
}

// Collects what the salvage hands on.
class Collect : public SalvageSink {
 public:
  explicit Collect(const RandomSet& set) {
    for (const std::string& c : set.contents) files.emplace_back(c.size(), '\0');
    placed.resize(set.contents.size());
  }
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    ASSERT_LT(file, files.size());
    ASSERT_LE(offset + bytes.size(), files[file].size());
    ASSERT_GE(offset, placed[file]) << "data out of order";
    std::copy(bytes.begin(), bytes.end(), files[file].begin() + offset);
    placed[file] = offset + static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(settled, file) << "data after the file was settled";
  }
  void Settled(size_t file, const SalvagedFile&) override {
    EXPECT_EQ(file, settled);
    settled = file + 1;
  }
  std::vector<std::string> files;
  std::vector<uint32_t> placed;
  size_t settled = 0;
};

// The ranges of the blocks whose record or data touch the lost bytes.
std::vector<std::vector<ByteRange>> TouchedRanges(const RandomSet& set, const Fault& f) {
  std::vector<std::vector<ByteRange>> ranges(set.contents.size());
  for (const Layout& b : set.blocks) {
    uint64_t end = b.streamAt + kBlockRecordBytes + b.record.storedLength;
    if (end <= f.lostBegin || b.streamAt >= f.lostEnd || b.record.unpackedLength == 0) continue;
    std::vector<ByteRange>& r = ranges[b.file];
    ByteRange range{b.fileOffset, b.fileOffset + b.record.unpackedLength};
    if (!r.empty() && r.back().end == range.begin) {
      r.back().end = range.end;
    } else {
      r.push_back(range);
    }
  }
  return ranges;
}

std::vector<ByteRange> Merged(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::vector<ByteRange> out;
  for (const ByteRange& r : ranges) {
    if (!out.empty() && out.back().end >= r.begin) {
      out.back().end = std::max(out.back().end, r.end);
    } else if (r.begin < r.end) {
      out.push_back(r);
    }
  }
  return out;
}

// Every byte of `inner` lies in `outer`.
bool Covers(const std::vector<ByteRange>& outer, const std::vector<ByteRange>& inner) {
  std::vector<ByteRange> both = outer;
  both.insert(both.end(), inner.begin(), inner.end());
  return Merged(both) == Merged(outer);
}

// Runs one fault; checks that nothing is reported restored that differs
// from the original; returns whether the report is the ideal one.
bool SalvageOnce(const RandomSet& set, const Fault& fault, std::string& why) {
  MemoryVolumes provider(fault.volumes);
  Collect sink(set);
  SalvageReport report = Salvage(provider, &sink);
  EXPECT_FALSE(report.openError) << report.openError.Message();
  if (report.openError) return false;
  EXPECT_EQ(sink.settled, set.contents.size());
  EXPECT_EQ(report.files.size(), set.contents.size());
  std::vector<std::vector<ByteRange>> ideal = TouchedRanges(set, fault);
  bool isIdeal = true;
  for (size_t i = 0; i < report.files.size(); ++i) {
    const SalvagedFile& f = report.files[i];
    const std::string& original = set.contents[i];
    // Every byte outside the lost ranges is the original's.
    uint32_t at = 0;
    auto same = [&](uint32_t from, uint32_t to) {
      return sink.files[i].compare(from, to - from, original, from, to - from) == 0;
    };
    for (const ByteRange& r : f.lost) {
      EXPECT_TRUE(same(at, r.begin)) << set.names[i] << " differs before " << r.begin;
      at = r.end;
    }
    EXPECT_TRUE(same(at, static_cast<uint32_t>(original.size())))
        << set.names[i] << " differs after " << at;
    EXPECT_EQ(f.status == SalvageStatus::kOk, f.lost.empty()) << set.names[i];
    // Losing less than the blocks the fault touched (a block whose record
    // alone was overwritten, found again from its bytes) is as good.
    if (!Covers(ideal[i], f.lost)) {
      isIdeal = false;
      why += set.names[i] + " lost";
      for (const ByteRange& r : f.lost) {
        why += " [" + std::to_string(r.begin) + "," + std::to_string(r.end) + ")";
      }
      why += " ideal";
      for (const ByteRange& r : ideal[i]) {
        why += " [" + std::to_string(r.begin) + "," + std::to_string(r.end) + ")";
      }
      why += "; ";
    }
  }
  if (fault.volume != 0) {
    if (fault.volume > report.volumes.size() || report.volumes[fault.volume - 1] != fault.state) {
      isIdeal = false;
      why += "volume " + std::to_string(fault.volume) + " not reported " +
             VolumeStateName(fault.state) + "; ";
    }
  }
  return isIdeal;
}

struct Kind {
  const char* name;
  FaultMaker make;
  double floor;  // the least share of runs that must be ideal
};

class SalvageRandom : public DvxtoolTest {};

TEST_F(SalvageRandom, NothingReportedRestoredDiffersAndMostRunsAreIdeal) {
  // A block next to a cut or a broken record whose bytes ran into a volume
  // nothing else confirms is lost with it (a volume mixed up with another
  // reads as well as the right one): these floors allow for that.
  const Kind kinds[] = {
      {"delete a volume", DeleteVolume, 0.95},
      {"cut a volume short", CutVolume, 0.9},
      {"corrupt a packed block", CorruptBlock, 0.95},
      {"overwrite a block record", OverwriteRecord, 0.9},
  };
  const unsigned kSeeds = 30;
  std::vector<RandomSet> sets;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    sets.push_back(MakeRandomSet(seed, dir / std::to_string(seed)));
  }
  for (const Kind& kind : kinds) {
    unsigned runs = 0;
    unsigned ideal = 0;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed * 7919u);
      Fault fault;
      if (!kind.make(sets[seed - 1], random, fault)) continue;
      ++runs;
      std::string why;
      if (SalvageOnce(sets[seed - 1], fault, why)) {
        ++ideal;
      } else {
        std::printf("  %s, seed %u: not ideal: %s\n", kind.name, seed, why.c_str());
      }
    }
    std::printf("%s: ideal in %u of %u runs\n", kind.name, ideal, runs);
    ASSERT_GT(runs, 0u);
    EXPECT_GE(ideal, kind.floor * runs) << kind.name;
  }
}

// Damage as a medium records it: a few unreadable and suspect ranges, from
// one byte to a few sectors, anywhere after the directory. With `records`
// an unreadable byte falls in at least one block record, else in none.
std::vector<StreamDamage> RandomDamage(const RandomSet& set, const std::vector<PlacedBlock>& blocks,
                                       std::mt19937& random, bool records) {
  const uint64_t first = blocks.front().streamAt;
  const uint64_t end = set.volumeStart.back() + set.volumes.back().size();
  std::vector<StreamDamage> damage;
  if (records) {
    // One record at least.
    const PlacedBlock& b = blocks[random() % blocks.size()];
    const uint64_t at = b.streamAt + random() % kBlockRecordBytes;
    damage.push_back({at, at + 1 + random() % 3, platform::SectorState::Unreadable});
  }
  const size_t count = damage.size() + 1 + random() % 4;
  while (damage.size() < count) {
    StreamDamage d;
    d.begin = first + random() % (end - first);
    const uint64_t length = random() % 3 == 0 ? 1 + random() % 8 : 1 + random() % 1024;
    d.end = std::min(end, d.begin + length);
    d.state = random() % 2 ? platform::SectorState::Unreadable : platform::SectorState::Suspect;
    bool touchesRecord = false;
    for (const PlacedBlock& b : blocks) {
      touchesRecord = touchesRecord || (d.begin < b.DataAt() && b.streamAt < d.end);
    }
    if (!records && touchesRecord && d.state == platform::SectorState::Unreadable) continue;
    damage.push_back(d);
  }
  return damage;
}

// One damaged medium salvaged. Always: nothing outside the lost ranges
// differs, and nothing the rule calls lost or suspect is reported sound.
// Returns whether the report loses no more than the rule (a block whose
// record was unreadable lost whole, or found again from its bytes).
bool SalvageDamaged(const RandomSet& set, const std::vector<PlacedBlock>& blocks,
                    const std::vector<StreamDamage>& damage, std::string& why,
                    unsigned& brokenRecords) {
  const ExpectedLoss rule = ExpectLoss(set.volumes, blocks, set.contents.size(), damage);
  brokenRecords += rule.recordUnreadable.empty() ? 0 : 1;
  std::vector<std::vector<ByteRange>> ideal = rule.lost;
  for (size_t i : rule.recordUnreadable) {
    const PlacedBlock& b = blocks[i];
    ideal[b.file].push_back({b.fileOffset, b.fileOffset + b.record.unpackedLength});
    ideal[b.file] = Merged(ideal[b.file]);
  }
  MemoryVolumes provider = DamagedVolumes(set.volumes, damage);
  Collect sink(set);
  SalvageReport report = Salvage(provider, &sink);
  EXPECT_FALSE(report.openError) << report.openError.Message();
  if (report.openError) return false;
  bool isIdeal = true;
  for (size_t i = 0; i < report.files.size(); ++i) {
    const SalvagedFile& f = report.files[i];
    const std::string& original = set.contents[i];
    uint64_t at = 0;
    for (const ByteRange& r : f.lost) {
      EXPECT_EQ(sink.files[i].substr(at, r.begin - at), original.substr(at, r.begin - at))
          << set.names[i] << " differs before " << r.begin;
      at = r.end;
    }
    EXPECT_EQ(sink.files[i].substr(at), original.substr(at)) << set.names[i] << " after " << at;
    EXPECT_TRUE(Covers(f.lost, rule.lost[i])) << set.names[i] << ": lost bytes reported sound";
    std::vector<ByteRange> doubtful = f.lost;
    doubtful.insert(doubtful.end(), f.suspect.begin(), f.suspect.end());
    EXPECT_TRUE(Covers(doubtful, rule.suspect[i])) << set.names[i] << ": suspect bytes as sound";
    EXPECT_EQ(f.status == SalvageStatus::kOk, f.lost.empty() && f.suspect.empty());
    // A block whose record alone was unreadable may be found again between
    // the records around it: losing less than the rule then is as good.
    if (!Covers(ideal[i], f.lost) ||
        (rule.recordUnreadable.empty() && f.suspect != rule.suspect[i])) {
      isIdeal = false;
      auto text = [](const std::vector<ByteRange>& ranges) {
        std::string t;
        for (const ByteRange& r : ranges) {
          t += " [" + std::to_string(r.begin) + "," + std::to_string(r.end) + ")";
        }
        return t;
      };
      why += set.names[i] + " lost" + text(f.lost) + " ideal" + text(ideal[i]) + " suspect" +
             text(f.suspect) + " rule" + text(rule.suspect[i]) + "; ";
    }
  }
  return isIdeal;
}

// Random sets made by the packer on a medium with random damage, from
// `seed`. Where no record is unreadable the report must be exactly the
// rule's; where one is, salvage must find the stream again after it: the
// runs that lose no more than the rule are counted.
struct DamagedMediumFigures {
  unsigned runs = 0;
  unsigned ideal = 0;
  unsigned brokenRecords = 0;  // runs with an unreadable record
};

DamagedMediumFigures MeasureDamagedMedium(const fs::path& dir, unsigned seed, bool records) {
  const unsigned kSets = 12;
  const unsigned kDamages = 12;
  DamagedMediumFigures figures;
  for (unsigned s = 0; s < kSets; ++s) {
    const unsigned setSeed = seed + s * 104729u + (records ? 7u : 0u);
    SCOPED_TRACE("set seed " + std::to_string(setSeed));
    const RandomSet set =
        MakeRandomSet(setSeed, dir / ("damage" + std::to_string(records)) / std::to_string(s));
    const std::vector<PlacedBlock> blocks = PlaceBlocks(set.volumes);
    if (blocks.empty()) {
      ADD_FAILURE() << "the set has no blocks";
      return figures;
    }
    std::mt19937 random(setSeed);
    for (unsigned d = 0; d < kDamages; ++d) {
      const std::vector<StreamDamage> damage = RandomDamage(set, blocks, random, records);
      ++figures.runs;
      std::string why;
      if (SalvageDamaged(set, blocks, damage, why, figures.brokenRecords)) {
        ++figures.ideal;
      } else {
        std::printf("  %s, set seed %u, damage %u: not ideal: %s\n",
                    records ? "records too" : "data only", setSeed, d, why.c_str());
        if (!records) ADD_FAILURE() << "not the rule's report: " << why;
      }
    }
  }
  std::printf(
      "damaged medium, %s, seed %u: ideal in %u of %u runs (%u with an unreadable record)\n",
      records ? "unreadable records too" : "data only", seed, figures.ideal, figures.runs,
      figures.brokenRecords);
  return figures;
}

// Every run truthful on sets of a drawn seed; without unreadable records,
// every report exactly the rule's.
TEST_F(SalvageRandom, DamagedMediumLosesExactlyWhatTheRuleSays) {
  const TestSeed seed;
  for (bool records : {false, true}) MeasureDamagedMedium(dir, seed.value(), records);
}

// How often a set with unreadable records loses no more than the rule, on
// the seeds of record (a drawn seed would make the floor flaky: the figure
// spreads from 65% to 85% from seed to seed). See the floors of
// NothingReportedRestoredDiffers...
TEST_F(SalvageRandom, DamagedMediumWithUnreadableRecordsMostlyLosesOnlyTheirBlocks) {
  unsigned runs = 0;
  unsigned ideal = 0;
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE("DVX_TEST_SEED=" + std::to_string(seed) + " replays this in the test above");
    const DamagedMediumFigures figures = MeasureDamagedMedium(dir, seed, true);
    runs += figures.runs;
    ideal += figures.ideal;
  }
  EXPECT_GE(ideal, 0.7 * runs);
}

// Set seeds whose damage once led the salvage to take a false record in a
// block's data for the start of a chain, placing a few bytes of it as good
// (a 5-byte block placed inside F1.TXT, before the genuine chain after it).
TEST_F(SalvageRandom, FalseShortFirstBlocksAreNotPlaced) {
  struct Case {
    unsigned setSeed;
    unsigned damage;
  };
  for (const Case& c : {Case{1187094253u, 9u}}) {
    SCOPED_TRACE("set seed " + std::to_string(c.setSeed) + ", damage " + std::to_string(c.damage));
    const RandomSet set = MakeRandomSet(c.setSeed, dir / "false-first" / std::to_string(c.setSeed));
    const std::vector<PlacedBlock> blocks = PlaceBlocks(set.volumes);
    std::mt19937 random(c.setSeed);
    std::vector<StreamDamage> damage;
    for (unsigned d = 0; d <= c.damage; ++d) damage = RandomDamage(set, blocks, random, true);
    std::string why;
    unsigned brokenRecords = 0;
    SalvageDamaged(set, blocks, damage, why, brokenRecords);  // every byte reported good is checked
  }
}

}  // namespace
}  // namespace dvx::testing
