// The FAT reader on images made in memory: what a search sees, how paths
// resolve, how files read, drive space, and the medium's faults and changes.
#include "platform/media/fat_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fixtures/fat_image_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/content.h"
#include "tests/support/stamps.h"

namespace dvx::platform {
namespace {

using testing::DosDate;
using testing::DosTime;
using testing::FatImageBuilder;
using testing::TestFormat;

std::string Pattern(size_t n, char seed) {
  return testing::Binary(n, static_cast<unsigned char>(seed));
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A 1.44M disk: in the root a label, a long-name piece, README.TXT, a deleted
// entry, DATA (a directory holding BIG.BIN and EMPTY) and LAST.DAT.
class FatVolumeTest : public ::testing::Test {
 protected:
  FatVolumeTest() : image_(TestFormat("1.44M")) {
    image_.AddEntry(0, "MYDISK     ", kAttrVolumeLabel, 0, 0);
    image_.AddEntry(0, "\x41r\0e\0a\0d\0m\0", 0x0F, 0, 0);
    image_.AddFile(0, "README.TXT", "read me\r\n", DosTime(13, 45, 30), DosDate(1994, 6, 17));
    size_t deleted = image_.AddEntry(0, "GONE.TXT", kAttrArchive, 0, 0);
    image_.Bytes()[deleted] = 0xE5;
    data_ = image_.AddDirectory(0, "DATA");
    image_.AddFile(data_, "BIG.BIN", Pattern(5000, 'b'), DosTime(0, 0, 0), DosDate(1980, 1, 1));
    image_.AddFile(data_, "EMPTY", "");
    image_.AddFile(0, "LAST.DAT", "last", DosTime(23, 59, 58), DosDate(2107, 12, 31));
  }

  MemoryMediaSource& Source() {
    source_ = MemoryMediaSource(image_.Bytes());
    return source_;
  }

  std::vector<std::string> Names(FatVolume& volume, std::string_view path) {
    std::vector<std::string> names;
    FatDirectory dir;
    EXPECT_EQ(volume.OpenDirectory(path, dir), MediaStatus::Ok) << path;
    FatDirEntry entry;
    uint32_t slot = 0;
    MediaStatus status;
    while ((status = volume.NextEntry(dir, slot, entry)) == MediaStatus::Ok)
      names.push_back(entry.name);
    EXPECT_EQ(status, MediaStatus::NoMoreFiles);
    return names;
  }

  FatImageBuilder image_;
  uint16_t data_ = 0;
  MemoryMediaSource source_;
};

TEST_F(FatVolumeTest, SearchesSeeFilesAndDirectoriesInDirectoryOrder) {
  FatVolume volume(Source());
  EXPECT_EQ(Names(volume, "\\"), (std::vector<std::string>{"README.TXT", "DATA", "LAST.DAT"}));
  EXPECT_EQ(Names(volume, "\\DATA"), (std::vector<std::string>{"BIG.BIN", "EMPTY"}));

  FatDirectory root;
  ASSERT_EQ(volume.OpenDirectory("", root), MediaStatus::Ok);
  uint32_t slot = 0;
  FatDirEntry entry;
  ASSERT_EQ(volume.NextEntry(root, slot, entry), MediaStatus::Ok);
  EXPECT_EQ(entry.attribute, kAttrArchive);
  EXPECT_EQ(entry.size, 9u);
  EXPECT_EQ(entry.time, DosTime(13, 45, 30));
  EXPECT_EQ(entry.date, DosDate(1994, 6, 17));
  EXPECT_EQ(entry.slot, 2u);  // after the label and the long-name piece
  EXPECT_EQ(slot, 3u);
  ASSERT_EQ(volume.NextEntry(root, slot, entry), MediaStatus::Ok);
  EXPECT_EQ(entry.name, "DATA");
  EXPECT_TRUE(entry.IsDirectory());
  EXPECT_EQ(entry.size, 0u);
  ASSERT_EQ(volume.NextEntry(root, slot, entry), MediaStatus::Ok);
  EXPECT_EQ(entry.date, DosDate(2107, 12, 31));
  // The end stays the end.
  EXPECT_EQ(volume.NextEntry(root, slot, entry), MediaStatus::NoMoreFiles);
  EXPECT_EQ(volume.NextEntry(root, slot, entry), MediaStatus::NoMoreFiles);

  std::string label;
  ASSERT_EQ(volume.VolumeLabel(label), MediaStatus::Ok);
  EXPECT_EQ(label, "MYDISK");
}

TEST_F(FatVolumeTest, PathsResolveCaseBlindNameByName) {
  struct Case {
    std::string_view path;
    MediaStatus expected;
    std::string_view name;
  };
  const Case cases[] = {
      {"README.TXT", MediaStatus::Ok, "README.TXT"},
      {"\\readme.txt", MediaStatus::Ok, "README.TXT"},
      {"/Data/Big.Bin", MediaStatus::Ok, "BIG.BIN"},
      {"DATA\\.\\EMPTY", MediaStatus::Ok, "EMPTY"},
      {"DATA\\..\\LAST.DAT", MediaStatus::Ok, "LAST.DAT"},
      {"..\\..\\README.TXT", MediaStatus::Ok, "README.TXT"},
      {"DATA\\", MediaStatus::Ok, "DATA"},
      {"\\", MediaStatus::Ok, ""},
      {"", MediaStatus::Ok, ""},
      {"GONE.TXT", MediaStatus::FileNotFound, ""},
      {"MYDISK", MediaStatus::FileNotFound, ""},
      {".", MediaStatus::Ok, ""},
      {"DATA\\NONE", MediaStatus::FileNotFound, ""},
      {"NONE\\BIG.BIN", MediaStatus::PathNotFound, ""},
      {"README.TXT\\X", MediaStatus::PathNotFound, ""},
      {"README", MediaStatus::FileNotFound, ""},
      {"README.TXTX", MediaStatus::FileNotFound, ""},
  };
  FatVolume volume(Source());
  for (const Case& c : cases) {
    FatDirEntry entry;
    ASSERT_EQ(volume.Lookup(c.path, entry), c.expected) << c.path;
    if (c.expected == MediaStatus::Ok) {
      EXPECT_EQ(entry.name, c.name) << c.path;
    }
  }

  FatFile file;
  FatDirectory dir;
  EXPECT_EQ(volume.OpenFile("DATA", file), MediaStatus::AccessDenied);
  EXPECT_EQ(volume.OpenFile("\\", file), MediaStatus::AccessDenied);
  EXPECT_EQ(volume.OpenDirectory("README.TXT", dir), MediaStatus::PathNotFound);
  EXPECT_EQ(volume.OpenDirectory("NONE", dir), MediaStatus::PathNotFound);
}

TEST_F(FatVolumeTest, FileReadsAtAnyOffsetAcrossScatteredClusters) {
  // A file whose clusters run backwards and apart: 40, 30, 20, 21.
  const std::string content = Pattern(1800, 's');
  const uint16_t chain[] = {40, 30, 20, 21};
  for (size_t i = 0; i < 4; ++i) {
    image_.SetFat(chain[i], i == 3 ? 0xFFF : chain[i + 1]);
    std::memcpy(image_.Bytes().data() + image_.ClusterOffset(chain[i]), content.data() + i * 512,
                std::min<size_t>(512, content.size() - i * 512));
  }
  image_.AddEntry(0, "SCATTER.BIN", kAttrArchive, 40, 1800);
  FatVolume volume(Source());
  FatFile file;
  ASSERT_EQ(volume.OpenFile("SCATTER.BIN", file), MediaStatus::Ok);
  EXPECT_EQ(file.soundBytes, 1800u);

  struct Case {
    uint32_t offset;
    size_t count;
    size_t expected;
  };
  const Case cases[] = {{0, 1800, 1800}, {0, 4000, 1800},   {500, 30, 30},
                        {511, 2, 2},     {1000, 1000, 800}, {1799, 10, 1},
                        {1800, 10, 0},   {5000, 10, 0},     {3, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.count + 1, 0xEE);  // a guard byte after what may be filled
    size_t done = 99;
    ASSERT_EQ(volume.ReadFile(file, c.offset, std::span<uint8_t>(out.data(), c.count), done),
              MediaStatus::Ok)
        << c.offset;
    EXPECT_EQ(done, c.expected) << c.offset;
    EXPECT_EQ(std::string(out.begin(), out.begin() + done),
              c.expected == 0 ? "" : content.substr(c.offset, c.expected))
        << c.offset;
    EXPECT_EQ(out[c.count], 0xEE);
  }

  std::vector<uint8_t> whole;
  FatDirEntry entry;
  ASSERT_EQ(volume.Lookup("DATA\\BIG.BIN", entry), MediaStatus::Ok);
  ASSERT_EQ(volume.ReadWholeFile(entry, whole), MediaStatus::Ok);
  EXPECT_EQ(AsText(whole), Pattern(5000, 'b'));
  ASSERT_EQ(volume.Lookup("DATA\\EMPTY", entry), MediaStatus::Ok);
  ASSERT_EQ(volume.ReadWholeFile(entry, whole), MediaStatus::Ok);
  EXPECT_TRUE(whole.empty());
}

TEST_F(FatVolumeTest, DriveSpaceComesFromTheFat) {
  FatVolume volume(Source());
  FatSpace space;
  ASSERT_EQ(volume.Space(space), MediaStatus::Ok);
  // 2,847 clusters of one sector; DATA 1, README 1, BIG.BIN 10, LAST.DAT 1.
  EXPECT_EQ(space.totalClusters, 2847);
  EXPECT_EQ(space.freeClusters, 2847 - 13);
  EXPECT_EQ(space.sectorsPerCluster, 1);
  EXPECT_EQ(space.bytesPerSector, 512);
  EXPECT_EQ(volume.Layout().type, FatType::Fat12);
}

TEST_F(FatVolumeTest, EveryFileIsFoundWithItsPath) {
  const uint16_t deep = image_.AddDirectory(data_, "DEEP");
  image_.AddFile(deep, "X.Y", "xy");
  FatVolume volume(Source());
  std::vector<FatFoundFile> files;
  ASSERT_EQ(volume.ListAllFiles(files), MediaStatus::Ok);
  std::vector<std::string> paths;
  for (const FatFoundFile& f : files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"README.TXT", "LAST.DAT", "DATA\\BIG.BIN",
                                             "DATA\\EMPTY", "DATA\\DEEP\\X.Y"}));
  std::vector<uint8_t> bytes;
  ASSERT_EQ(volume.ReadWholeFile(files[4].entry, bytes), MediaStatus::Ok);
  EXPECT_EQ(AsText(bytes), "xy");
}

TEST_F(FatVolumeTest, DriveWithoutMediumIsNotReadyUntilADiskIsInserted) {
  FaultyMediaSource drive(Source());
  drive.noMedium = true;
  FatVolume volume(drive);
  FatDirEntry entry;
  EXPECT_EQ(volume.Lookup("README.TXT", entry), MediaStatus::NotReady);
  FatSpace space;
  EXPECT_EQ(volume.Space(space), MediaStatus::NotReady);
  EXPECT_EQ(space.sectorsPerCluster, 0);
  drive.noMedium = false;  // the disk is in: the same call is answered (retry)
  EXPECT_EQ(volume.Lookup("README.TXT", entry), MediaStatus::Ok);
}

TEST_F(FatVolumeTest, UnreadableSectorFailsTheReadAndRetryReadsItAgain) {
  FaultyMediaSource drive(Source());
  FatVolume volume(drive);
  FatFile file;
  ASSERT_EQ(volume.OpenFile("DATA\\BIG.BIN", file), MediaStatus::Ok);
  drive.badRead = drive.Reads() + 1;  // the very next read
  std::vector<uint8_t> out(5000);
  size_t done = 1;
  EXPECT_EQ(volume.ReadFile(file, 0, out, done), MediaStatus::DataError);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(volume.ReadFile(file, 0, out, done), MediaStatus::Ok);
  EXPECT_EQ(AsText(out), Pattern(5000, 'b'));

  // The same while the directory is searched and the FAT is read.
  drive.badRead = drive.Reads() + 1;
  FatDirEntry entry;
  volume.Forget();
  EXPECT_EQ(volume.Lookup("LAST.DAT", entry), MediaStatus::DataError);
  EXPECT_EQ(volume.Lookup("LAST.DAT", entry), MediaStatus::Ok);
  for (size_t read = 1; read <= 3; ++read) {
    volume.Forget();
    drive.badRead = drive.Reads() + read;
    EXPECT_EQ(volume.Lookup("DATA\\EMPTY", entry), MediaStatus::DataError) << read;
    EXPECT_EQ(volume.Lookup("DATA\\EMPTY", entry), MediaStatus::Ok) << read;
  }
}

TEST_F(FatVolumeTest, ChangedDiskIsReadAfreshAndOldFindingsAreStale) {
  FatImageBuilder other(TestFormat("720K"));
  other.AddFile(0, "README.TXT", "the second disk");
  MemoryMediaSource second(other.Bytes());
  FaultyMediaSource drive(Source());
  FatVolume volume(drive);
  FatFile file;
  FatDirEntry entry;
  FatDirectory root;
  ASSERT_EQ(volume.OpenFile("README.TXT", file), MediaStatus::Ok);
  ASSERT_EQ(volume.Lookup("DATA", entry), MediaStatus::Ok);
  ASSERT_EQ(volume.OpenDirectory("\\", root), MediaStatus::Ok);

  drive.SwapAfterRead(drive.Reads(), second);  // swapped at the prompt
  volume.Forget();
  EXPECT_EQ(drive.Releases(), 1u);
  std::vector<uint8_t> out(100);
  size_t done = 0;
  EXPECT_EQ(volume.ReadFile(file, 0, out, done), MediaStatus::Changed);
  FatDirectory dir;
  EXPECT_EQ(volume.OpenDirectory(entry, dir), MediaStatus::Changed);
  uint32_t slot = 0;
  EXPECT_EQ(volume.NextEntry(root, slot, entry), MediaStatus::Changed);
  EXPECT_EQ(volume.OpenFile(entry, file), MediaStatus::Changed);

  ASSERT_EQ(volume.OpenFile("README.TXT", file), MediaStatus::Ok);
  ASSERT_EQ(volume.ReadFile(file, 0, out, done), MediaStatus::Ok);
  EXPECT_EQ(std::string(out.begin(), out.begin() + done), "the second disk");
  EXPECT_EQ(volume.Lookup("DATA", entry), MediaStatus::FileNotFound);
  FatSpace space;
  ASSERT_EQ(volume.Space(space), MediaStatus::Ok);
  EXPECT_EQ(space.sectorsPerCluster, 2);
}

TEST(FatMediaTest, DisksWithoutParameterBlockAreKnownBySizeAndMediaByte) {
  for (std::string_view name : {"160K", "180K", "320K", "360K"}) {
    FatImageBuilder image(TestFormat(name));
    image.AddFile(0, "OLD.COM", Pattern(3000, 'o'), DosTime(12, 0, 0), DosDate(1982, 8, 1));
    std::memset(image.Bytes().data() + 3, 0xF6, 508);  // boot code, no parameter block
    MemoryMediaSource source(image.Bytes());
    FatVolume volume(source);
    ASSERT_EQ(volume.Mount(), MediaStatus::Ok) << name;
    EXPECT_FALSE(volume.Layout().hasParameterBlock);
    EXPECT_EQ(volume.Layout().rootEntries, image.Format().rootEntries);
    FatDirEntry entry;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(volume.Lookup("OLD.COM", entry), MediaStatus::Ok) << name;
    ASSERT_EQ(volume.ReadWholeFile(entry, bytes), MediaStatus::Ok) << name;
    EXPECT_EQ(AsText(bytes), Pattern(3000, 'o')) << name;
    EXPECT_EQ(source.OutOfRangeReads(), 0u);
  }
}

// An MBR disk image: a partition table whose first FAT entry (after a
// partition of another kind) holds a 1.44M volume.
std::vector<uint8_t> PartitionedDisk(const std::vector<uint8_t>& volume, uint8_t fatType,
                                     uint32_t firstSector = 63) {
  std::vector<uint8_t> disk(size_t{firstSector} * 512 + volume.size() + 4096, 0);
  auto entry = [&](int i, uint8_t status, uint8_t type, uint32_t first, uint32_t count) {
    uint8_t* e = disk.data() + 446 + i * 16;
    e[0] = status;
    e[4] = type;
    for (int b = 0; b < 4; ++b) {
      e[8 + b] = static_cast<uint8_t>(first >> (8 * b));
      e[12 + b] = static_cast<uint8_t>(count >> (8 * b));
    }
  };
  entry(0, 0x00, 0x83, 1, 8);  // a Linux partition comes first in the table
  entry(1, 0x80, fatType, firstSector, static_cast<uint32_t>(volume.size() / 512));
  disk[510] = 0x55;
  disk[511] = 0xAA;
  std::copy(volume.begin(), volume.end(), disk.begin() + firstSector * 512);
  return disk;
}

TEST(FatMediaTest, HardDiskImageIsReadFromItsFirstFatPartition) {
  FatImageBuilder image(TestFormat("1.44M"));
  image.AddFile(0, "PART.TXT", "inside the partition");
  for (uint8_t type : {0x01, 0x04, 0x06, 0x0E}) {
    MemoryMediaSource source(PartitionedDisk(image.Bytes(), type));
    FatVolume volume(source);
    FatDirEntry entry;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(volume.Lookup("PART.TXT", entry), MediaStatus::Ok) << int{type};
    ASSERT_EQ(volume.ReadWholeFile(entry, bytes), MediaStatus::Ok);
    EXPECT_EQ(AsText(bytes), "inside the partition");
    EXPECT_EQ(volume.Layout().volumeOffset, 63u * 512);
  }
}

TEST(FatMediaTest, ClusterCountDecidesTheFatType) {
  struct Case {
    uint32_t clusters;
    MediaStatus expected;
    FatType type;
  };
  const Case cases[] = {
      {1, MediaStatus::Ok, FatType::Fat12},
      {4084, MediaStatus::Ok, FatType::Fat12},
      {4085, MediaStatus::Ok, FatType::Fat16},
      {65524, MediaStatus::Ok, FatType::Fat16},
      {65525, MediaStatus::UnknownMedia, FatType::Fat16},
  };
  for (const Case& c : cases) {
    // One reserved sector, one FAT of 256 sectors, a one-sector root, then
    // the clusters of one sector each.
    const uint32_t total = 1 + 256 + 1 + c.clusters;
    std::vector<uint8_t> boot(512, 0);
    auto put16 = [&](size_t at, uint32_t v) {
      testing::PutLe16(boot, at, static_cast<uint16_t>(v));
    };
    put16(11, 512);
    boot[13] = 1;
    put16(14, 1);
    boot[16] = 1;
    put16(17, 16);
    put16(19, total <= 0xFFFF ? total : 0);
    put16(32, total);
    put16(34, total >> 16);
    boot[21] = 0xF8;
    put16(22, 256);
    FatLayout layout;
    ASSERT_EQ(ParseParameterBlock(boot, 0, uint64_t{total} * 512, layout), c.expected)
        << c.clusters;
    if (c.expected != MediaStatus::Ok) continue;
    EXPECT_EQ(layout.clusterCount, c.clusters);
    EXPECT_EQ(layout.type, c.type) << c.clusters;
    EXPECT_EQ(layout.dataSector, 258u);
    // One sector short of the volume is a truncated image.
    EXPECT_EQ(ParseParameterBlock(boot, 0, uint64_t{total} * 512 - 1, layout),
              MediaStatus::UnknownMedia);
  }
}

}  // namespace
}  // namespace dvx::platform
