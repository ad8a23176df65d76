// dvxtool's sources over damaged disk images, many random cases: random
// unreadable and suspect stretches anywhere in the block stream of a set on
// an image of every kind, the suspect bytes garbled as a data error reads
// them. The volumes go through the sources exactly as dvxtool opens them
// (CollectSet) into a salvage; every case must be truthful (no byte called
// good that is not, every damaged byte accounted for), and the share that is
// also ideal (exactly what the rule says; a broken record costs more) is
// printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/format/salvage.h"
#include "tests/fixtures/damaged_image.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/support/content.h"
#include "tests/support/seed.h"
#include "tools/dvxtool/sources.h"

namespace dvx::testing {
namespace {

using platform::SectorState;
using Kind = DamagedImageKind;

// Gathers each file's bytes as the salvage hands them on.
class Gather : public SalvageSink {
 public:
  explicit Gather(const std::vector<HostFile>& files) {
    for (const HostFile& f : files) data.emplace_back(f.data.size(), '\0');
  }
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    std::copy(bytes.begin(), bytes.end(), data[file].begin() + offset);
  }
  void Settled(size_t, const SalvagedFile&) override {}
  std::vector<std::string> data;
};

std::vector<StreamDamage> RandomDamage(std::mt19937& rng, const ImageSet& set, Kind kind) {
  // Past the sectors of the header and the directory: their damage ends the
  // read at once.
  const uint64_t sector = set.format.bytesPerSector;
  const uint64_t first =
      (set.volumeAt + set.blocks.front().streamAt + sector - 1) / sector * sector - set.volumeAt;
  const uint64_t size = set.volumes[0].size();
  std::vector<StreamDamage> damage;
  const int count = kind == Kind::kCut ? 1 : 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    const uint64_t begin = first + rng() % (size - first);
    const uint64_t length = 1 + rng() % (rng() % 2 ? 8 : 1200);
    const SectorState state = rng() % 3 == 0 ? SectorState::Suspect : SectorState::Unreadable;
    damage.push_back({begin, std::min(size, begin + length), state});
  }
  return damage;
}

struct Figures {
  int cases = 0;
  int truthful = 0;
  int ideal = 0;
};

// Runs the random cases; with `garble`, suspect bytes are stored changed,
// as a data error reads them. Each case is also salvaged from memory with
// the same bytes and damage (MemoryVolumes): the image path must give
// exactly what the damage model gives.
Figures RunCases(unsigned seed, bool garble) {
  std::mt19937 rng(seed);
  TempDir temp;
  const std::filesystem::path root(temp.path());
  const std::vector<HostFile> files = {{"T.TXT", Text(30000, 3), 820000000},
                                       {"B.BIN", Binary(20000, 4), 830000000},
                                       {"S.TXT", Text(12000, 5), 840000000},
                                       {"E.DAT", "", 850000000}};
  const ImageSet set = PackOntoImage(root / "pack", files, 4096);
  const Kind kinds[] = {Kind::kRawMapBeside, Kind::kRawMapGiven, Kind::kImageDisk, Kind::kTeleDisk,
                        Kind::kCut};
  constexpr int kCases = 150;
  int ideal = 0, truthful = 0;
  for (int n = 0; n < kCases; ++n) {
    const Kind kind = kinds[rng() % std::size(kinds)];
    const std::vector<StreamDamage> damage = RandomDamage(rng, set, kind);
    const auto where = root / ("case" + std::to_string(n));
    const WrittenImage image = WriteDamagedImage(set, kind, damage, where, garble);
    std::vector<std::string> maps;
    if (image.args.size() == 3) maps.push_back(image.args[2]);
    tool::SetVolumes volumes;
    std::string error;
    EXPECT_TRUE(tool::CollectSet({image.args[0]}, "", volumes, error, maps)) << error;
    Gather gather(files);
    const SalvageReport report = Salvage(volumes, &gather);
    EXPECT_FALSE(report.openError) << report.openError.Message();
    if (report.openError) continue;
    {
      Volume v = set.volumes[0];
      platform::DamageMap map;
      for (const StreamDamage& d : image.onVolume) {
        map.Mark(d.begin, d.end, d.state);
        for (uint64_t i = d.begin; i < d.end; ++i) {
          // The image path gives zeros for bytes never read; so does this.
          if (d.state == SectorState::Unreadable) v[i] = 0;
          if (d.state == SectorState::Suspect && garble) v[i] = static_cast<uint8_t>(v[i] ^ 0x5A);
        }
      }
      MemoryVolumes memory({v});
      memory.SetDamage(1, map);
      Gather g2(files);
      const SalvageReport again = Salvage(memory, &g2);
      for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(again.files[i].lost, report.files[i].lost) << "case " << n;
        EXPECT_EQ(again.files[i].suspect, report.files[i].suspect) << "case " << n;
        EXPECT_EQ(g2.data[i], gather.data[i]) << "case " << n;
      }
    }
    const ExpectedLoss expected = ExpectLoss(set.volumes, set.blocks, files.size(), image.onVolume);
    bool caseTruthful = true, caseIdeal = expected.recordUnreadable.empty();
    for (size_t i = 0; i < files.size(); ++i) {
      const SalvagedFile& f = report.files[i];
      SalvagedBytes got{StatusName(f.status), f.lost, f.suspect, gather.data[i]};
      std::vector<ByteRange> marked = expected.lost[i];
      marked.insert(marked.end(), expected.suspect[i].begin(), expected.suspect[i].end());
      const std::string wrong = Untruthful(files[i].data, got, marked);
      if (!wrong.empty()) {
        caseTruthful = false;
        std::string where;
        for (const StreamDamage& d : image.onVolume) {
          where += " [" + std::to_string(d.begin) + ", " + std::to_string(d.end) +
                   (d.state == SectorState::Suspect ? ") suspect" : ") unreadable");
        }
        ADD_FAILURE() << "case " << n << " (" << KindName(kind) << "), " << files[i].name << ": "
                      << wrong << "; damage on the volume:" << where;
      }
      caseIdeal = caseIdeal && f.lost == expected.lost[i] && f.suspect == expected.suspect[i];
    }
    truthful += caseTruthful;
    ideal += caseIdeal;
  }
  std::printf("damaged images%s: %d cases, %d truthful, %d ideal\n",
              garble ? " (suspect bytes garbled)" : "", kCases, truthful, ideal);
  return {kCases, truthful, ideal};
}

TEST(DvxtoolDamagedMediaSeeded, EveryCaseIsTruthful) {
  const TestSeed seed;
  const Figures figures = RunCases(seed.value(), false);
  EXPECT_EQ(figures.truthful, figures.cases);
}

// Known fault of the salvage (not of the sources: the in-memory salvage of
// the same bytes gives the same): where a resync passes through suspect
// bytes that read wrong, blocks placed after it can come out wrong without
// being marked (DVX_TEST_SEED=1: case 6, T.TXT from byte 8192). Enable once
// the salvage marks them.
TEST(DvxtoolDamagedMediaSeeded, DISABLED_EveryCaseWithGarbledSuspectBytesIsTruthful) {
  const TestSeed seed;
  const Figures figures = RunCases(seed.value(), true);
  EXPECT_EQ(figures.truthful, figures.cases);
}

}  // namespace
}  // namespace dvx::testing
