// dvxtool's sources over damaged disk images, many random cases: random
// unreadable and suspect stretches anywhere in the block stream of a set on
// images of every kind (one disk, and several disks with a volume each,
// where the FAT and the directory of a disk are damaged too), the suspect
// bytes garbled as a data error reads them where a test asks. The volumes go
// through the sources exactly as dvxtool opens them (CollectSet) into a
// salvage; every case must be truthful (no byte called good that is not,
// every damaged byte accounted for), and the share that is also ideal
// (exactly what the rule says: raw blocks lose their unreadable bytes,
// packed ones everything from the first damaged code) is printed. A case
// with a block record that cannot be read, or with a volume that cannot be
// found since the directory sector listing it cannot be read, is outside
// the rule: there the salvage looks for the stream again, and such a case
// counts as truthful only.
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

SectorState RandomState(std::mt19937& rng) {
  return rng() % 3 == 0 ? SectorState::Suspect : SectorState::Unreadable;
}

// Damage in the stream: each range in a volume picked at random, so that
// several volumes are hit; in volume 1 past the sectors of the header and
// the directory, whose damage ends the read at once.
std::vector<StreamDamage> RandomDamage(std::mt19937& rng, const ImageSet& set, Kind kind) {
  const uint64_t sector = set.format.bytesPerSector;
  const uint64_t volumeAt = set.disks[0].volumeAt;
  const uint64_t first =
      (volumeAt + set.blocks.front().streamAt + sector - 1) / sector * sector - volumeAt;
  std::vector<StreamDamage> damage;
  const int count = kind == Kind::kCut ? 1 : 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    const size_t v = set.volumes.size() == 1 ? 0 : rng() % set.volumes.size();
    const uint64_t start = v == 0 ? first : set.StreamAt(v);
    const uint64_t stop = set.StreamAt(v) + set.volumes[v].size();
    const uint64_t begin = start + rng() % (stop - start);
    const uint64_t length = 1 + rng() % (rng() % 2 ? 8 : 1200);
    damage.push_back({begin, std::min(stop, begin + length), RandomState(rng)});
  }
  return damage;
}

// Damage outside the volumes: in one FAT copy of a disk (the other holds the
// FAT good, so nothing may be lost by it), or in a sector of a disk's root
// directory; the entry of volume 1 is left alone, since without it the set
// cannot be named at all.
std::vector<DiskDamage> RandomDiskDamage(std::mt19937& rng, const ImageSet& set) {
  const FloppyFormat& f = set.format;
  const uint64_t sector = f.bytesPerSector;
  std::vector<DiskDamage> damage;
  const int count = static_cast<int>(rng() % 3);
  for (int i = 0; i < count; ++i) {
    const size_t disk = rng() % set.disks.size();
    uint64_t begin = 0, end = 0;
    if (rng() % 2 == 0) {
      const uint64_t copy = rng() % f.fatCount;
      const uint64_t fat = (uint64_t{f.reservedSectors} + copy * f.sectorsPerFat) * sector;
      begin = fat + rng() % (uint64_t{f.sectorsPerFat} * sector);
      end = std::min(fat + uint64_t{f.sectorsPerFat} * sector, begin + 1 + rng() % 600);
    } else {
      const uint64_t root =
          (uint64_t{f.reservedSectors} + uint64_t{f.fatCount} * f.sectorsPerFat) * sector;
      begin = root + rng() % f.RootSectors() * sector;
      end = begin + sector;
      const uint64_t entrySector = set.disks[disk].entryAt / sector * sector;
      if (disk == 0 && begin == entrySector) continue;
    }
    damage.push_back({disk, begin, end, RandomState(rng)});
  }
  // Both copies of one FAT sector damaged is another case: one FAT range a
  // disk keeps the other copy good.
  const uint64_t fatsEnd =
      (uint64_t{f.reservedSectors} + uint64_t{f.fatCount} * f.sectorsPerFat) * sector;
  for (size_t i = 0; i < damage.size(); ++i) {
    for (size_t j = i + 1; j < damage.size(); ++j) {
      if (damage[i].disk == damage[j].disk && damage[i].begin < fatsEnd &&
          damage[j].begin < fatsEnd) {
        damage.erase(damage.begin() + static_cast<long>(j--));
      }
    }
  }
  return damage;
}

// The same bytes and damage as the images give, in memory: the volumes with
// zeros where bytes were never read (the image path gives zeros too), the
// suspect ones changed where they were stored changed, and a volume its
// directory hides absent.
MemoryVolumes InMemory(const ImageSet& set, const WrittenImage& image, bool garble) {
  std::vector<std::optional<Volume>> volumes(set.volumes.begin(), set.volumes.end());
  std::vector<platform::DamageMap> maps(volumes.size());
  for (const StreamDamage& d : image.onVolume) {
    for (size_t v = 0; v < volumes.size(); ++v) {
      const uint64_t start = set.StreamAt(v), stop = start + set.volumes[v].size();
      const uint64_t begin = std::max(d.begin, start), end = std::min(d.end, stop);
      if (begin >= end) continue;
      maps[v].Mark(begin - start, end - start, d.state);
      for (uint64_t i = begin - start; i < end - start; ++i) {
        uint8_t& byte = (*volumes[v])[i];
        if (d.state == SectorState::Unreadable) byte = 0;
        if (d.state == SectorState::Suspect && garble) byte = static_cast<uint8_t>(byte ^ 0x5A);
      }
    }
  }
  for (size_t v : image.hidden) volumes[v].reset();
  MemoryVolumes memory(std::move(volumes));
  for (size_t v = 0; v < maps.size(); ++v) {
    if (!maps[v].Empty()) memory.SetDamage(static_cast<unsigned>(v + 1), std::move(maps[v]));
  }
  return memory;
}

// What the rule loses: the damage on the volumes, and a volume its
// directory hides wholly unreadable.
ExpectedLoss RuleLoss(const ImageSet& set, const WrittenImage& image) {
  std::vector<StreamDamage> damage = image.onVolume;
  for (size_t v : image.hidden) {
    damage.push_back(
        {set.StreamAt(v), set.StreamAt(v) + set.volumes[v].size(), SectorState::Unreadable});
  }
  return ExpectLoss(set.volumes, set.blocks, set.files.size(), damage);
}

std::string Where(const WrittenImage& image, const std::vector<DiskDamage>& onDisks) {
  std::string where;
  for (const StreamDamage& d : image.onVolume) {
    where += " [" + std::to_string(d.begin) + ", " + std::to_string(d.end) +
             (d.state == SectorState::Suspect ? ") suspect" : ") unreadable");
  }
  for (const DiskDamage& d : onDisks) {
    where += "; disk " + std::to_string(d.disk + 1) + " [" + std::to_string(d.begin) + ", " +
             std::to_string(d.end) + ")";
  }
  for (size_t v : image.hidden) where += "; volume " + std::to_string(v + 1) + " hidden";
  return where;
}

struct Figures {
  int cases = 0;
  int truthful = 0;
  int ruled = 0;   // cases the rule covers: every record and entry readable
  int ideal = 0;   // of those, exactly what the rule says
  int hidden = 0;  // cases with a volume its directory hides
};

struct Scenario {
  const char* name;
  ImageSet set;
  std::vector<Kind> kinds;
  bool diskDamage = false;  // the FATs and directories are damaged too
};

// One case: the images written, salvaged through the sources and from
// memory (which must agree), and judged.
void RunCase(const Scenario& s, std::mt19937& rng, bool garble, const std::filesystem::path& where,
             int n, Figures& figures) {
  const ImageSet& set = s.set;
  const Kind kind = s.kinds[rng() % s.kinds.size()];
  const std::vector<StreamDamage> damage = RandomDamage(rng, set, kind);
  const std::vector<DiskDamage> onDisks =
      s.diskDamage && kind != Kind::kCut ? RandomDiskDamage(rng, set) : std::vector<DiskDamage>{};
  const WrittenImage image = WriteDamagedImage(set, kind, damage, where, garble, onDisks);
  const std::string what = "case " + std::to_string(n) + " (" + KindName(kind) + ")";
  tool::SetVolumes volumes;
  std::string error;
  ++figures.cases;
  ASSERT_TRUE(tool::CollectSet(image.sources, "", volumes, error, image.maps))
      << what << ": " << error;
  // A disk whose directory hides its volume is passed over, said.
  EXPECT_EQ(volumes.hiddenBy.size(), image.hidden.size()) << what;
  figures.hidden += !image.hidden.empty();
  Gather gather(set.files);
  const SalvageReport report = Salvage(volumes, &gather);
  ASSERT_FALSE(report.openError) << what << ": " << report.openError.Message();
  MemoryVolumes memory = InMemory(set, image, garble);
  Gather inMemory(set.files);
  const SalvageReport again = Salvage(memory, &inMemory);
  for (size_t i = 0; i < set.files.size(); ++i) {
    EXPECT_EQ(again.files[i].lost, report.files[i].lost) << what << Where(image, onDisks);
    EXPECT_EQ(again.files[i].suspect, report.files[i].suspect) << what;
    EXPECT_EQ(inMemory.data[i], gather.data[i]) << what;
  }
  const ExpectedLoss expected = RuleLoss(set, image);
  const bool ruled = expected.recordUnreadable.empty();
  bool truthful = true, ideal = ruled;
  for (size_t i = 0; i < set.files.size(); ++i) {
    const SalvagedFile& f = report.files[i];
    SalvagedBytes got{StatusName(f.status), f.lost, f.suspect, gather.data[i]};
    std::vector<ByteRange> marked = expected.lost[i];
    marked.insert(marked.end(), expected.suspect[i].begin(), expected.suspect[i].end());
    const std::string wrong = Untruthful(set.files[i].data, got, marked);
    if (!wrong.empty()) {
      truthful = false;
      ADD_FAILURE() << what << ", " << set.files[i].name << ": " << wrong
                    << "; damage on the volumes:" << Where(image, onDisks);
    }
    ideal = ideal && f.lost == expected.lost[i] && f.suspect == expected.suspect[i];
  }
  figures.truthful += truthful;
  figures.ruled += ruled;
  figures.ideal += ideal;
}

Figures RunCases(const Scenario& s, unsigned seed, bool garble, int count) {
  std::mt19937 rng(seed);
  TempDir temp;
  const std::filesystem::path root(temp.path());
  Figures figures;
  for (int n = 0; n < count; ++n) {
    RunCase(s, rng, garble, root / ("case" + std::to_string(n)), n, figures);
  }
  std::printf(
      "%s%s: %d cases, %d truthful; %d within the rule, %d of them ideal; %d with a volume its "
      "directory hides\n",
      s.name, garble ? " (suspect bytes garbled)" : "", figures.cases, figures.truthful,
      figures.ruled, figures.ideal, figures.hidden);
  return figures;
}

const std::vector<HostFile>& Files() {
  static const std::vector<HostFile> files = {{"T.TXT", Text(30000, 3), 820000000},
                                              {"B.BIN", Binary(20000, 4), 830000000},
                                              {"S.TXT", Text(12000, 5), 840000000},
                                              {"E.DAT", "", 850000000}};
  return files;
}

Scenario OneDisk(const std::filesystem::path& dir) {
  return {"damaged images, one disk",
          PackOntoImage(dir, Files(), 4096),
          {Kind::kRawMapBeside, Kind::kRawMapGiven, Kind::kImageDisk, Kind::kTeleDisk, Kind::kCut},
          false};
}

// Three volumes of 26,000 bytes, each on its own 160K floppy.
Scenario SeveralDisks(const std::filesystem::path& dir) {
  std::vector<HostFile> files = Files();
  files.push_back({"L.TXT", Text(25000, 6), 860000000});
  files.push_back({"R.BIN", Binary(14000, 7), 870000000});
  Scenario s{"damaged images, several disks",
             PackOntoImages(dir, files, 4096, "160K", 26000),
             {Kind::kRawMapBeside, Kind::kRawMapGiven, Kind::kImageDisk, Kind::kTeleDisk,
              Kind::kTeleDiskAdvanced},
             true};
  EXPECT_GE(s.set.volumes.size(), 3u);
  return s;
}

TEST(DvxtoolDamagedMediaSeeded, EveryCaseIsTruthful) {
  const TestSeed seed;
  TempDir temp;
  const Figures figures = RunCases(OneDisk(temp.path()), seed.value(), false, 150);
  EXPECT_EQ(figures.truthful, figures.cases);
}

TEST(DvxtoolDamagedMediaSeeded, EveryCaseOnSeveralDisksIsTruthful) {
  const TestSeed seed;
  TempDir temp;
  const Figures figures = RunCases(SeveralDisks(temp.path()), seed.value(), false, 40);
  EXPECT_EQ(figures.truthful, figures.cases);
}

// Suspect bytes that read wrong: records among them give wrong lengths, and
// a resync through them may meet false records. Nothing wrong may still be
// reported good (DVX_TEST_SEED=1, cases 6 and 19, and DVX_TEST_SEED=3, case
// 136, once were).
TEST(DvxtoolDamagedMediaSeeded, EveryCaseWithGarbledSuspectBytesIsTruthful) {
  const TestSeed seed;
  TempDir temp;
  const Figures figures = RunCases(OneDisk(temp.path()), seed.value(), true, 150);
  EXPECT_EQ(figures.truthful, figures.cases);
}

}  // namespace
}  // namespace dvx::testing
