#include "tools/fat_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dvx {
namespace {

using testing::Bytes;
using testing::GetFat12;
using testing::GetLe16;
using testing::GetLe32;
using testing::TempDir;
using testing::WriteBytes;

std::string Text(const uint8_t* at, size_t n) {
  return std::string(reinterpret_cast<const char*>(at), n);
}

// Where the data area begins on each format: boot sector, two FATs, root.
struct Layout {
  std::string_view format;
  uint32_t dataOffset;
};
const Layout kLayouts[] = {
    {"160K", 7 * 512},   {"180K", 9 * 512},   {"320K", 10 * 512},
    {"360K", 12 * 512},  {"720K", 14 * 512},  {"1.2M", 29 * 512},
    {"1.44M", 33 * 512}, {"2.88M", 34 * 512}, {"DMF", 8 * 512},
};

TEST(FatImageHead, EveryFormatGetsItsParameterBlockTwoFatsAndTheRoot) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.format);
    const FloppyFormat f = *FloppyFormatNamed(layout.format);
    const uint32_t clusterBytes = f.ClusterBytes();
    FatImageFile file{"VX.V01", 0x1EE4, 0x69B5, clusterBytes * 2 + 1};  // three clusters
    std::string error;
    ASSERT_TRUE(CheckFatImage(f, "BACKUP", file, error)) << error;
    Bytes head = FatImageHead(f, "BACKUP", file, 0x12345678);
    ASSERT_EQ(head.size(), layout.dataOffset);
    ASSERT_EQ(FatDataOffset(f), layout.dataOffset);
    EXPECT_EQ(layout.dataOffset + f.FreeBytes() + (f.DataSectors() % f.sectorsPerCluster) * 512,
              f.ImageBytes());

    const uint8_t* boot = head.data();
    EXPECT_EQ(boot[0], 0xEB);  // a jump over the parameter block
    EXPECT_EQ(boot[2], 0x90);
    EXPECT_EQ(GetLe16(boot + 11), 512u);
    EXPECT_EQ(boot[13], f.sectorsPerCluster);
    EXPECT_EQ(GetLe16(boot + 14), 1u);
    EXPECT_EQ(boot[16], 2);
    EXPECT_EQ(GetLe16(boot + 17), f.rootEntries);
    EXPECT_EQ(GetLe16(boot + 19), f.totalSectors);
    EXPECT_EQ(boot[21], f.mediaByte);
    EXPECT_EQ(GetLe16(boot + 22), f.sectorsPerFat);
    EXPECT_EQ(GetLe16(boot + 24), f.sectorsPerTrack);
    EXPECT_EQ(GetLe16(boot + 26), f.heads);
    EXPECT_EQ(GetLe32(boot + 28), 0u);
    EXPECT_EQ(GetLe32(boot + 32), 0u);
    EXPECT_EQ(boot[38], 0x29);
    EXPECT_EQ(GetLe32(boot + 39), 0x12345678u);
    EXPECT_EQ(Text(boot + 43, 11), "BACKUP     ");
    EXPECT_EQ(Text(boot + 54, 8), "FAT12   ");
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);

    const uint32_t fatBytes = f.sectorsPerFat * 512u;
    const uint8_t* fat = head.data() + 512;
    EXPECT_EQ(GetFat12(fat, 0), 0xF00u | f.mediaByte);
    EXPECT_EQ(GetFat12(fat, 1), 0xFFFu);
    EXPECT_EQ(GetFat12(fat, 2), 3u);
    EXPECT_EQ(GetFat12(fat, 3), 4u);
    EXPECT_EQ(GetFat12(fat, 4), 0xFFFu);
    for (uint32_t c = 5; c < f.ClusterCount() + 2; ++c) ASSERT_EQ(GetFat12(fat, c), 0u) << c;
    EXPECT_EQ(std::memcmp(fat, fat + fatBytes, fatBytes), 0) << "the second FAT differs";

    const uint8_t* root = fat + 2 * fatBytes;
    EXPECT_EQ(Text(root, 11), "BACKUP     ");
    EXPECT_EQ(root[11], 0x08);
    EXPECT_EQ(Text(root + 32, 11), "VX      V01");
    EXPECT_EQ(root[32 + 11], 0x20);
    EXPECT_EQ(GetLe16(root + 32 + 22), 0x69B5u);
    EXPECT_EQ(GetLe16(root + 32 + 24), 0x1EE4u);
    EXPECT_EQ(GetLe16(root + 32 + 26), 2u);
    EXPECT_EQ(GetLe32(root + 32 + 28), clusterBytes * 2 + 1);
    EXPECT_EQ(root[64], 0) << "the directory ends after the file";
  }
}

TEST(FatImageHead, EmptyAndFullFiles) {
  const FloppyFormat f = *FloppyFormatNamed("360K");
  Bytes empty = FatImageHead(f, "VX", {"VX.V01", 0, 0, 0}, 1);
  const uint8_t* fat = empty.data() + 512;
  EXPECT_EQ(GetFat12(fat, 2), 0u);
  EXPECT_EQ(GetLe16(empty.data() + FatDataOffset(f) - f.RootSectors() * 512 + 32 + 26), 0u);

  Bytes full = FatImageHead(f, "VX", {"VX.V01", 0, 0, f.FreeBytes()}, 1);
  fat = full.data() + 512;
  const uint32_t last = f.ClusterCount() + 1;
  EXPECT_EQ(GetFat12(fat, last - 1), last);
  EXPECT_EQ(GetFat12(fat, last), 0xFFFu);
}

TEST(FatImageCheck, RefusesWhatCannotBeWritten) {
  const FloppyFormat f = *FloppyFormatNamed("720K");
  FloppyFormat tooManyClusters = f;
  tooManyClusters.totalSectors = 5760;
  tooManyClusters.sectorsPerCluster = 1;
  struct Case {
    FloppyFormat format;
    std::string label;
    std::string fileName;
    uint32_t fileBytes;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {f, "VX", "VX.V01", 730112, ""},
      {f, "ABCDEFGHIJK", "A", 0, ""},
      {f, "VX", "VX.V01", 730113,
       "VX.V01 (730113 bytes) does not fit on a 720K floppy (730112 bytes free)"},
      {f, "", "VX.V01", 1, "invalid volume label \"\": give 1 to 11 characters"},
      {f, "ABCDEFGHIJKL", "VX.V01", 1,
       "invalid volume label \"ABCDEFGHIJKL\": give 1 to 11 characters"},
      {f, "vx", "VX.V01", 1, "invalid volume label \"vx\": use upper case DOS characters"},
      {f, "A.B", "VX.V01", 1, "invalid volume label \"A.B\": use upper case DOS characters"},
      {f, "VX", "vx.v01", 1, "invalid file name \"vx.v01\" for a floppy image"},
      {f, "VX", "../VX.V01", 1, "invalid file name \"../VX.V01\" for a floppy image"},
      {f, "VX", "", 1, "invalid file name \"\" for a floppy image"},
      {tooManyClusters, "VX", "VX.V01", 1, "the 720K format cannot hold a FAT12 file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " " + c.fileName + " " + std::to_string(c.fileBytes));
    FatImageFile file;
    file.name = c.fileName;
    file.sizeBytes = c.fileBytes;
    std::string error;
    EXPECT_EQ(CheckFatImage(c.format, c.label, file, error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

TEST(FatImageWrite, ADataFileShorterThanSaidIsAnError) {
  TempDir dir;
  WriteBytes(dir / "data", Bytes(100, 1));
  std::string error;
  EXPECT_FALSE(WriteFatImage(dir / "DISK.IMG", *FloppyFormatNamed("360K"), "VX",
                             {"VX.V01", 0, 0, 101}, dir / "data", error));
  EXPECT_EQ(error, "cannot read " + dir / "data" + ": shorter than expected");
}

}  // namespace
}  // namespace dvx
