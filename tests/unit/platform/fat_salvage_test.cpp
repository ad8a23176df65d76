// The FAT reader's salvage reads on damaged images: file damage given in the
// file's own offsets whatever clusters hold them, the FAT taken from a good
// copy, damaged directory sectors passed over and reported, and entries on
// one chain sharing one cluster list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/damaged_source.h"
#include "platform/media/fat_volume.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/support/content.h"

namespace dvx::platform {
namespace {

using testing::FatImageBuilder;
using testing::TestFormat;
using Bytes = std::vector<uint8_t>;
using R = ByteRange;
constexpr SectorState U = SectorState::Unreadable;
constexpr SectorState S = SectorState::Suspect;

struct Mark {
  uint64_t begin;
  uint64_t end;
  SectorState state;
};

std::unique_ptr<MediaSource> Damaged(const Bytes& bytes, const std::vector<Mark>& marks) {
  DamageMap damage;
  for (const Mark& m : marks) damage.Mark(m.begin, m.end, m.state);
  return std::make_unique<DamagedMediaSource>(std::make_unique<MemoryMediaSource>(bytes),
                                              std::move(damage), bytes.size());
}

// A 1.44M disk holding A.BIN of three sectors in clusters 2, 4, 3 (in that
// order) and then B.TXT.
class FatSalvageTest : public ::testing::Test {
 protected:
  FatSalvageTest() : image_(TestFormat("1.44M")) {
    content_ = testing::Binary(1536, 3);
    image_.AddFile(0, "A.BIN", content_);  // clusters 2, 3, 4
    image_.SetFat(2, 4);
    image_.SetFat(4, 3);
    image_.SetFat(3, 0xFFF);
    // Move the bytes so that the chain 2, 4, 3 reads them in order.
    std::memcpy(&image_.Bytes()[image_.ClusterOffset(4)], content_.data() + 512, 512);
    std::memcpy(&image_.Bytes()[image_.ClusterOffset(3)], content_.data() + 1024, 512);
    image_.AddFile(0, "B.TXT", "bee");
  }

  uint64_t FatCopy(int copy) const {
    const FloppyFormat& f = image_.Format();
    return (f.reservedSectors + uint64_t{f.sectorsPerFat} * copy) * f.bytesPerSector;
  }

  FatDirEntry Entry(FatVolume& volume, std::string_view path) {
    FatDirEntry entry;
    EXPECT_EQ(volume.Lookup(path, entry), MediaStatus::Ok) << path;
    return entry;
  }

  FatImageBuilder image_;
  std::string content_;
};

TEST_F(FatSalvageTest, FileDamageIsGivenInTheFilesOwnOffsets) {
  const uint64_t c4 = image_.ClusterOffset(4), c3 = image_.ClusterOffset(3);
  auto media = Damaged(image_.Bytes(), {{c4 + 100, c4 + 200, U}, {c3, c3 + 512, S}});
  FatVolume volume(*media, FatReadMode::Salvage);
  Bytes got;
  DamageMap damage;
  ASSERT_EQ(volume.ReadWholeFileWithDamage(Entry(volume, "A.BIN"), got, damage), MediaStatus::Ok);
  std::string expected = content_;
  std::fill(expected.begin() + 612, expected.begin() + 712, '\0');
  EXPECT_EQ(std::string(got.begin(), got.end()), expected);  // suspect bytes as read
  EXPECT_EQ(damage.Ranges(U, 0, 1536), (std::vector<R>{{612, 712}}));
  EXPECT_EQ(damage.Ranges(S, 0, 1536), (std::vector<R>{{1024, 1536}}));

  // A piece read from an offset: the marks are still in file offsets.
  FatFile file;
  ASSERT_EQ(volume.OpenFile("A.BIN", file), MediaStatus::Ok);
  Bytes piece(300);
  size_t done = 0;
  DamageMap pieceDamage;
  ASSERT_EQ(volume.ReadFileWithDamage(file, 600, piece, done, pieceDamage), MediaStatus::Ok);
  EXPECT_EQ(done, 300u);
  EXPECT_EQ(pieceDamage.Ranges(U, 0, 1536), (std::vector<R>{{612, 712}}));
  // A drive's read of the same bytes fails, as on the disk.
  EXPECT_EQ(volume.ReadFile(file, 600, piece, done), MediaStatus::DataError);

  // Without damage, the same calls read as ReadFile and mark nothing.
  MemoryMediaSource sound(image_.Bytes());
  FatVolume soundVolume(sound, FatReadMode::Salvage);
  DamageMap none;
  ASSERT_EQ(soundVolume.ReadWholeFileWithDamage(Entry(soundVolume, "A.BIN"), got, none),
            MediaStatus::Ok);
  EXPECT_EQ(std::string(got.begin(), got.end()), content_);
  EXPECT_TRUE(none.Empty());
}

TEST_F(FatSalvageTest, AFatSectorIsTakenFromTheCopyThatHoldsItGood) {
  struct Case {
    const char* what;
    std::vector<int> badCopies;
    MediaStatus asDos;     // mounting as DOS does
    std::string salvaged;  // A.BIN as a salvage reads it, its lost part as zeros
    uint32_t lostFatSectors;
  };
  const Case cases[] = {
      {"first copy bad", {0}, MediaStatus::DataError, content_, 0},
      {"second copy bad", {1}, MediaStatus::Ok, content_, 0},
      // no copy: the chain ends with its first cluster
      {"both bad",
       {0, 1},
       MediaStatus::DataError,
       content_.substr(0, 512) + std::string(1024, '\0'),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Mark> marks;
    for (int copy : c.badCopies) marks.push_back({FatCopy(copy), FatCopy(copy) + 512, U});
    auto media = Damaged(image_.Bytes(), marks);
    FatVolume dos(*media);
    EXPECT_EQ(dos.Mount(), c.asDos);

    FatVolume salvage(*media, FatReadMode::Salvage);
    ASSERT_EQ(salvage.Mount(), MediaStatus::Ok);
    EXPECT_EQ(salvage.LostFatSectors(), c.lostFatSectors);
    Bytes got;
    DamageMap damage;
    ASSERT_EQ(salvage.ReadWholeFileWithDamage(Entry(salvage, "A.BIN"), got, damage),
              MediaStatus::Ok);
    got.resize(1536, 0);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.salvaged);
    std::vector<R> lost;
    if (c.lostFatSectors != 0) lost.push_back({512, 1536});
    EXPECT_EQ(damage.Ranges(U, 0, 1536), lost);
  }
}

TEST(FatSalvage, ADamagedDirectorySectorIsPassedOverAndReported) {
  const FloppyFormat& f = TestFormat("1.44M");
  FatImageBuilder image(f);
  for (int i = 0; i < 20; ++i) image.AddFile(0, "R" + std::to_string(i) + ".TXT", "r");
  const uint16_t sub = image.AddDirectory(0, "SUB");
  for (int i = 0; i < 5; ++i) image.AddFile(sub, "S" + std::to_string(i) + ".TXT", "s");
  const uint64_t root = (f.reservedSectors + uint64_t{f.fatCount} * f.sectorsPerFat) * 512;
  const uint64_t subSector = image.ClusterOffset(sub);
  auto media = Damaged(image.Bytes(), {{root + 40, root + 41, S}, {subSector, subSector + 512, U}});

  FatVolume dos(*media);
  std::vector<FatFoundFile> found;
  EXPECT_EQ(dos.ListAllFiles(found), MediaStatus::DataError);

  FatVolume salvage(*media, FatReadMode::Salvage);
  ASSERT_EQ(salvage.ListAllFiles(found), MediaStatus::Ok);
  std::vector<std::string> paths;
  for (const FatFoundFile& file : found) paths.push_back(file.path);
  // The root's first sector held R0 to R15; SUB's one sector all of its files.
  EXPECT_EQ(paths, (std::vector<std::string>{"R16.TXT", "R17.TXT", "R18.TXT", "R19.TXT"}));
  EXPECT_EQ(salvage.LostEntries(), (std::vector<FatLostEntries>{{0, 0, 16, S}, {sub, 0, 16, U}}));
  // Met again, a sector is reported once; a lookup does not find its entries.
  FatDirEntry entry;
  EXPECT_EQ(salvage.Lookup("R3.TXT", entry), MediaStatus::FileNotFound);
  EXPECT_EQ(salvage.Lookup("SUB\\S0.TXT", entry), MediaStatus::FileNotFound);
  EXPECT_EQ(salvage.LostEntries().size(), 2u);
  salvage.Forget();
  ASSERT_EQ(salvage.Mount(), MediaStatus::Ok);
  EXPECT_TRUE(salvage.LostEntries().empty());
}

TEST_F(FatSalvageTest, EntriesOnOneChainShareOneClusterList) {
  MemoryMediaSource source(image_.Bytes());
  FatVolume volume(source);
  FatDirEntry entry = Entry(volume, "A.BIN");
  entry.size = 100;  // an entry that claims less than the chain holds
  FatFile asNeeded, whole;
  ASSERT_EQ(volume.OpenFile(entry, asNeeded), MediaStatus::Ok);
  EXPECT_EQ(asNeeded.ClusterCount(), 1u);
  ASSERT_EQ(volume.OpenFile(entry, whole, ChainWalk::Whole), MediaStatus::Ok);
  EXPECT_EQ(whole.ClusterCount(), 3u);
  EXPECT_EQ(whole.soundBytes, 100u);
  struct Case {
    uint32_t size;
    uint32_t sound;
  } cases[] = {{0, 0}, {1536, 1536}, {1000, 1000}, {5000, 1536}};
  for (const Case& c : cases) {
    FatFile same = volume.SameChain(whole, c.size);
    EXPECT_EQ(same.clusters.get(), whole.clusters.get()) << c.size;
    EXPECT_EQ(same.sizeBytes, c.size);
    EXPECT_EQ(same.soundBytes, c.sound) << c.size;
  }
  FatFile all = volume.SameChain(whole, 1536);
  Bytes got(1536);
  size_t done = 0;
  ASSERT_EQ(volume.ReadFile(all, 0, got, done), MediaStatus::Ok);
  EXPECT_EQ(std::string(got.begin(), got.end()), content_);
}

}  // namespace
}  // namespace dvx::platform
