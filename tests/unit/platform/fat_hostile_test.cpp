// Hostile media: boot sectors, FATs and directories that make no sense. Each
// case ends with its documented answer, and nothing is ever read outside the
// image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/media/fat_volume.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/support/bytes.h"

namespace dvx::platform {
namespace {

using testing::FatImageBuilder;
using testing::TestFormat;
using Bytes = std::vector<uint8_t>;

using testing::TestFormat;
constexpr auto Put16 = [](Bytes& b, size_t at, uint16_t v) { testing::PutLe16(b, at, v); };
constexpr auto Put32 = [](Bytes& b, size_t at, uint32_t v) { testing::PutLe32(b, at, v); };

// A sound 1.44M disk: F.BIN in clusters 2, 3, 4 (1,536 bytes), SUB in
// cluster 5 holding X.TXT in cluster 6.
struct Disk {
  Disk() : image(TestFormat("1.44M")) {
    image.AddFile(0, "F.BIN", std::string(1536, 'f'));
    sub = image.AddDirectory(0, "SUB");
    image.AddFile(sub, "X.TXT", "x");
  }
  FatImageBuilder image;
  uint16_t sub = 0;
  Bytes& b() { return image.Bytes(); }
};

// An MBR in front of the disk, its one FAT partition at sector 1.
Bytes WithMbr(Disk& d, uint8_t status, uint8_t type, uint32_t sectors) {
  Bytes disk(512, 0);
  disk[446] = status;
  disk[446 + 4] = type;
  Put32(disk, 446 + 8, 1);
  Put32(disk, 446 + 12, sectors);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  const Bytes& volume = d.b();
  disk.resize(512 + volume.size());
  std::copy(volume.begin(), volume.end(), disk.begin() + 512);
  return disk;
}

// A freshly formatted disk whose boot sector holds code but no parameter block.
Bytes NoParameterBlock(std::string_view format) {
  FatImageBuilder image(TestFormat(format));
  std::memset(image.Bytes().data() + 3, 0xF6, 508);
  return image.Bytes();
}

TEST(FatHostileTest, NonsenseMediaAreUnknownMedia) {
  struct Case {
    const char* name;
    std::function<Bytes(Disk&)> make;
  };
  auto patch = [](std::function<void(Disk&)> f) {
    return [f](Disk& d) {
      f(d);
      return d.b();
    };
  };
  const Case cases[] = {
      {"zero-length image", [](Disk&) { return Bytes{}; }},
      {"100 bytes", [](Disk& d) { return Bytes(d.b().begin(), d.b().begin() + 100); }},
      {"one zeroed sector", [](Disk&) { return Bytes(512, 0); }},
      {"text, not a disk", [](Disk&) { return Bytes(40000, 'a'); }},
      {"bytes per sector 0", patch([](Disk& d) { Put16(d.b(), 11, 0); })},
      {"bytes per sector 500", patch([](Disk& d) { Put16(d.b(), 11, 500); })},
      {"bytes per sector 256", patch([](Disk& d) { Put16(d.b(), 11, 256); })},
      {"bytes per sector 8192", patch([](Disk& d) { Put16(d.b(), 11, 8192); })},
      {"sectors per cluster 0", patch([](Disk& d) { d.b()[13] = 0; })},
      {"sectors per cluster 3", patch([](Disk& d) { d.b()[13] = 3; })},
      {"cluster of 128 KiB", patch([](Disk& d) {
         Put16(d.b(), 11, 4096);
         d.b()[13] = 32;
         Put16(d.b(), 19, 300);
       })},
      {"no reserved sector", patch([](Disk& d) { Put16(d.b(), 14, 0); })},
      {"no FAT", patch([](Disk& d) { d.b()[16] = 0; })},
      {"three FATs", patch([](Disk& d) { d.b()[16] = 3; })},
      {"no root directory", patch([](Disk& d) { Put16(d.b(), 17, 0); })},
      {"root directory larger than the disk", patch([](Disk& d) { Put16(d.b(), 17, 65535); })},
      {"no sectors per FAT (FAT32)", patch([](Disk& d) { Put16(d.b(), 22, 0); })},
      {"FAT too small for the clusters", patch([](Disk& d) { Put16(d.b(), 22, 1); })},
      {"one sector more than the image", patch([](Disk& d) { Put16(d.b(), 19, 2881); })},
      {"32-bit total beyond the image", patch([](Disk& d) {
         Put16(d.b(), 19, 0);
         Put32(d.b(), 32, 0xFFFFFFFF);
       })},
      {"no sectors at all", patch([](Disk& d) {
         Put16(d.b(), 19, 0);
         Put32(d.b(), 32, 0);
       })},
      {"media byte 00", patch([](Disk& d) { d.b()[21] = 0x00; })},
      {"truncated image", [](Disk& d) { return Bytes(d.b().begin(), d.b().begin() + 1400000); }},
      {"image cut in the boot sector",
       [](Disk& d) { return Bytes(d.b().begin(), d.b().begin() + 511); }},
      {"too many clusters for FAT16", patch([](Disk& d) {
         d.b().resize(40u << 20);
         Put16(d.b(), 19, 0);
         Put32(d.b(), 32, 81920);
         Put16(d.b(), 22, 256);
       })},
      {"MBR whose partition lies beyond the image",
       [](Disk& d) {
         Bytes disk = WithMbr(d, 0x80, 0x06, 2880);
         Put32(disk, 446 + 8, 100000);
         return disk;
       }},
      {"MBR whose partition is shorter than its volume",
       [](Disk& d) { return WithMbr(d, 0x80, 0x06, 2000); }},
      {"MBR whose FAT partition has no sound boot sector",
       [](Disk& d) {
         Put16(d.b(), 11, 3);
         return WithMbr(d, 0x80, 0x06, 2880);
       }},
      {"MBR with a FAT32 partition only", [](Disk& d) { return WithMbr(d, 0x80, 0x0C, 2880); }},
      {"MBR with a hidden FAT partition only",
       [](Disk& d) { return WithMbr(d, 0x80, 0x16, 2880); }},
      {"partition table with a bad status byte",
       [](Disk& d) { return WithMbr(d, 0x7F, 0x06, 2880); }},
      {"no parameter block, no known size",
       [](Disk&) {
         Bytes b = NoParameterBlock("360K");
         b.resize(b.size() - 512);
         return b;
       }},
      {"no parameter block, media byte of another format",
       [](Disk&) {
         Bytes b = NoParameterBlock("360K");
         b[512] = 0xFC;
         return b;
       }},
      {"no parameter block, no FF FF after the media byte",
       [](Disk&) {
         Bytes b = NoParameterBlock("360K");
         b[514] = 0x00;
         return b;
       }},
      {"1.44M without parameter block", [](Disk&) { return NoParameterBlock("1.44M"); }},
  };
  for (const Case& c : cases) {
    Disk disk;
    MemoryMediaSource source(c.make(disk));
    FatVolume volume(source);
    EXPECT_EQ(volume.Mount(), MediaStatus::UnknownMedia) << c.name;
    FatDirEntry entry;
    EXPECT_EQ(volume.Lookup("F.BIN", entry), MediaStatus::UnknownMedia) << c.name;
    FatSpace space;
    EXPECT_EQ(volume.Space(space), MediaStatus::UnknownMedia) << c.name;
    EXPECT_EQ(source.OutOfRangeReads(), 0u) << c.name;
  }
}

TEST(FatHostileTest, BrokenChainReadsAsFarAsItIsSoundThenFailsAsDataError) {
  struct Case {
    const char* name;
    std::function<void(Disk&)> breakIt;
    uint32_t soundBytes;
  };
  const Case cases[] = {
      {"sound", [](Disk&) {}, 1536},
      {"chain loops back", [](Disk& d) { d.image.SetFat(3, 2); }, 1024},
      {"chain loops on itself", [](Disk& d) { d.image.SetFat(2, 2); }, 512},
      {"chain leaves the disk", [](Disk& d) { d.image.SetFat(3, 4000); }, 1024},
      {"chain reaches a free cluster", [](Disk& d) { d.image.SetFat(3, 0); }, 1024},
      {"chain reaches a bad cluster", [](Disk& d) { d.image.SetFat(3, 0xFF7); }, 1024},
      {"chain reaches reserved cluster 1", [](Disk& d) { d.image.SetFat(3, 1); }, 1024},
      {"chain ends before the size", [](Disk& d) { d.image.SetFat(3, 0xFFF); }, 1024},
      {"first cluster 0", [](Disk& d) { Put16(d.b(), 19 * 512 + 26, 0); }, 0},
      {"first cluster beyond the disk", [](Disk& d) { Put16(d.b(), 19 * 512 + 26, 3000); }, 0},
      {"first cluster is the FAT's media entry", [](Disk& d) { Put16(d.b(), 19 * 512 + 26, 1); },
       0},
      {"chain longer than the size", [](Disk& d) { d.image.SetFat(4, 7); }, 1536},
  };
  for (const Case& c : cases) {
    Disk disk;
    c.breakIt(disk);
    MemoryMediaSource source(disk.b());
    FatVolume volume(source);
    FatFile file;
    ASSERT_EQ(volume.OpenFile("F.BIN", file), MediaStatus::Ok) << c.name;
    EXPECT_EQ(file.soundBytes, c.soundBytes) << c.name;
    // Read as a program does, 700 bytes at a time.
    std::string got;
    std::vector<uint8_t> buffer(700);
    MediaStatus status;
    size_t done = 0;
    while ((status = volume.ReadFile(file, static_cast<uint32_t>(got.size()), buffer, done)) ==
               MediaStatus::Ok &&
           done > 0) {
      got.append(buffer.begin(), buffer.begin() + done);
    }
    EXPECT_EQ(got, std::string(c.soundBytes, 'f')) << c.name;
    EXPECT_EQ(status, c.soundBytes == 1536 ? MediaStatus::Ok : MediaStatus::DataError) << c.name;
    EXPECT_EQ(done, 0u) << c.name;
    // And the same once more (a retry): the broken part stays broken.
    if (c.soundBytes < 1536) {
      EXPECT_EQ(volume.ReadFile(file, c.soundBytes, buffer, done), MediaStatus::DataError);
    }
    FatDirEntry entry;
    std::vector<uint8_t> whole;
    ASSERT_EQ(volume.Lookup("F.BIN", entry), MediaStatus::Ok);
    EXPECT_EQ(volume.ReadWholeFile(entry, whole),
              c.soundBytes == 1536 ? MediaStatus::Ok : MediaStatus::DataError)
        << c.name;
    EXPECT_EQ(source.OutOfRangeReads(), 0u) << c.name;
  }
}

TEST(FatHostileTest, HugeFileSizeIsBoundByTheDisk) {
  Disk disk;
  Put32(disk.b(), 19 * 512 + 28, 0xFFFFFFFF);
  MemoryMediaSource source(disk.b());
  FatVolume volume(source);
  FatDirEntry entry;
  ASSERT_EQ(volume.Lookup("F.BIN", entry), MediaStatus::Ok);
  std::vector<uint8_t> whole;
  EXPECT_EQ(volume.ReadWholeFile(entry, whole), MediaStatus::DataError);
  FatFile file;
  ASSERT_EQ(volume.OpenFile(entry, file), MediaStatus::Ok);
  EXPECT_EQ(file.soundBytes, 1536u);
}

TEST(FatHostileTest, DirectoryThatMakesNoSenseIsUnknownMedia) {
  struct Case {
    const char* name;
    std::function<void(Disk&)> breakIt;
  };
  const Case cases[] = {
      {"directory chain loops", [](Disk& d) { d.image.SetFat(d.sub, d.sub); }},
      {"directory chain leaves the disk", [](Disk& d) { d.image.SetFat(d.sub, 3000); }},
      {"directory chain reaches a free cluster", [](Disk& d) { d.image.SetFat(d.sub, 0); }},
      {"directory chain reaches a bad cluster", [](Disk& d) { d.image.SetFat(d.sub, 0xFF7); }},
      {"directory entry without a cluster", [](Disk& d) { Put16(d.b(), 19 * 512 + 32 + 26, 0); }},
  };
  for (const Case& c : cases) {
    Disk disk;
    c.breakIt(disk);
    MemoryMediaSource source(disk.b());
    FatVolume volume(source);
    FatDirEntry entry;
    ASSERT_EQ(volume.Lookup("SUB", entry), MediaStatus::Ok) << c.name;  // the entry is fine
    FatDirectory dir;
    EXPECT_EQ(volume.OpenDirectory("SUB", dir), MediaStatus::UnknownMedia) << c.name;
    EXPECT_EQ(volume.Lookup("SUB\\X.TXT", entry), MediaStatus::UnknownMedia) << c.name;
    std::vector<FatFoundFile> files;
    EXPECT_EQ(volume.ListAllFiles(files), MediaStatus::UnknownMedia) << c.name;
    // The rest of the disk still reads.
    EXPECT_EQ(volume.Lookup("F.BIN", entry), MediaStatus::Ok) << c.name;
    EXPECT_EQ(source.OutOfRangeReads(), 0u) << c.name;
  }
}

TEST(FatHostileTest, NamelessDirectoryEntriesAreNoWayBackToTheRoot) {
  // Entries with blank names and no cluster look like the root's own entry;
  // taken for it, every walk of the root would queue the root twice more.
  Disk disk;
  for (int i = 0; i < 2; ++i) disk.image.AddEntry(0, "           ", kAttrDirectory, 0, 0);
  MemoryMediaSource source(disk.b());
  FatVolume volume(source);
  std::vector<FatFoundFile> files;
  EXPECT_EQ(volume.ListAllFiles(files), MediaStatus::UnknownMedia);
  FatDirectory root;
  ASSERT_EQ(volume.OpenDirectory("\\", root), MediaStatus::Ok);
  FatDirEntry entry;
  uint32_t slot = 0;
  while (volume.NextEntry(root, slot, entry) == MediaStatus::Ok && !entry.name.empty()) {
  }
  EXPECT_EQ(entry.name, "");
  FatDirectory dir;
  EXPECT_EQ(volume.OpenDirectory(entry, dir), MediaStatus::UnknownMedia);
}

TEST(FatHostileTest, DirectoryPointingBackUpTheTreeIsWalkedOnce) {
  Disk disk;
  disk.image.AddEntry(disk.sub, "SELF", kAttrDirectory, disk.sub, 0);
  disk.image.AddEntry(0, "AGAIN", kAttrDirectory, disk.sub, 0);
  MemoryMediaSource source(disk.b());
  FatVolume volume(source);
  std::vector<FatFoundFile> files;
  ASSERT_EQ(volume.ListAllFiles(files), MediaStatus::Ok);
  std::vector<std::string> paths;
  for (const FatFoundFile& f : files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"F.BIN", "SUB\\X.TXT"}));
  // A path through the loop is only as long as its names.
  FatDirEntry entry;
  EXPECT_EQ(volume.Lookup("SUB\\SELF\\SELF\\SELF\\X.TXT", entry), MediaStatus::Ok);
  EXPECT_EQ(volume.Lookup("AGAIN\\SELF\\X.TXT", entry), MediaStatus::Ok);
}

TEST(FatHostileTest, DirectoriesSharingOneChainStopTheWalk) {
  // One long chain through most of the disk, and many directory entries that
  // each start somewhere along it: walking all of them would read the chain
  // over and over.
  Disk disk;
  for (uint16_t c = 100; c < 2800; ++c) disk.image.SetFat(c, c + 1);
  disk.image.SetFat(2800, 0xFFF);
  for (uint16_t i = 0; i < 200; ++i) {
    disk.image.AddEntry(0, "D" + std::to_string(i), kAttrDirectory, static_cast<uint16_t>(100 + i),
                        0);
  }
  MemoryMediaSource source(disk.b());
  FatVolume volume(source);
  std::vector<FatFoundFile> files;
  EXPECT_EQ(volume.ListAllFiles(files), MediaStatus::UnknownMedia);
  EXPECT_EQ(source.OutOfRangeReads(), 0u);
}

TEST(FatHostileTest, DeepNestingIsWalkedToTheDepthDosCanName) {
  FatImageBuilder image(TestFormat("1.44M"));
  uint16_t parent = 0;
  for (int depth = 1; depth <= 40; ++depth) {
    parent = image.AddDirectory(parent, "D");
    image.AddFile(parent, "F", "");
  }
  MemoryMediaSource source(image.Bytes());
  FatVolume volume(source);
  std::vector<FatFoundFile> files;
  ASSERT_EQ(volume.ListAllFiles(files), MediaStatus::Ok);
  EXPECT_EQ(files.size(), size_t{FatVolume::kMaxWalkDepth});
}

}  // namespace
}  // namespace dvx::platform
