// dvxtool on floppy and disk images: sets read straight from images made by
// mtools, by dvxpack --image and byte by byte, given one by one, as a ":"
// list and inside containers; damaged and hostile images end with a clear
// error and never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/media/fat_volume.h"
#include "platform/media/floppy_formats.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/e2e_fixture.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/support/shell.h"
#include "tools/pack_set.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto Have = HaveTool;

std::string Q(const fs::path& p) {
  return ShellQuote(p.string());
}

// Runs a shell command with mtools' geometry checks off; true when it
// succeeded.
bool Shell(const std::string& command) {
  return RunShell(command).exitCode == 0;
}

// Three or more volumes of 100,000 bytes, with a file that spans them.
std::vector<HostFile> SetFiles() {
  return {{"README.TXT", Text(60000, 3), Utc(1994, 3, 15, 10, 30, 0)},
          {"PROG.EXE", Binary(200000, 4), Utc(1995, 7, 4, 13, 13, 42)},
          {"EMPTY.DAT", "", Utc(1990, 1, 1, 0, 0, 0)},
          {"LAST.BIN", Binary(40000, 5), Utc(2001, 12, 31, 23, 59, 58)}};
}

// Three volumes on 160K floppies.
std::vector<HostFile> BigFiles() {
  std::vector<HostFile> files = SetFiles();
  files.push_back({"MORE.BIN", Binary(100000, 8), Utc(2003, 6, 1, 8, 0, 0)});
  return files;
}

// One small volume.
std::vector<HostFile> SmallFiles() {
  return {{"A.TXT", Text(15000, 6), Utc(1996, 2, 29, 12, 0, 0)},
          {"B.BIN", Binary(9000, 7), Utc(1999, 12, 31, 23, 59, 58)}};
}

class DvxtoolImage : public DvxtoolTest {
 protected:
  // list, test and extract all succeed on `sources`, and the files come back
  // byte for byte with their stamps in a fresh folder. Returns the list.
  Json ExpectSound(const std::vector<std::string>& sources, const std::vector<HostFile>& files) {
    std::vector<std::string> args = {"list", "--json"};
    args.insert(args.end(), sources.begin(), sources.end());
    ToolResult list = RunTool(args);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    Json doc = list.json();
    EXPECT_EQ(doc["set"], "VX");
    EXPECT_EQ(doc["files"].size(), files.size());
    args[0] = "test";
    ToolResult test = RunTool(args);
    EXPECT_EQ(test.exitCode, 0) << test.err;
    fs::path out = dir / ("out" + std::to_string(extracts_++));
    args = {"extract", "-q", "-C", out.string()};
    args.insert(args.end(), sources.begin(), sources.end());
    ToolResult extract = RunTool(args);
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    ExpectRestored(out, files);
    return doc;
  }

  static std::vector<std::string> Sources(const Json& list) {
    std::vector<std::string> sources;
    for (const Json& v : list["volumes"]) {
      sources.push_back(v.contains("source") ? v["source"].get<std::string>() : "missing");
    }
    return sources;
  }

  // The volumes of a set packed onto fresh floppy images by the packer.
  std::vector<std::string> PackImages(const std::vector<HostFile>& files, const char* format) {
    std::vector<std::string> paths;
    fs::create_directories(dir / "in");
    for (const HostFile& f : files) {
      WriteFile(dir / "in" / f.name, f.data);
      fs::last_write_time(
          dir / "in" / f.name,
          fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(f.modified)));
      paths.push_back((dir / "in" / f.name).string());
    }
    PackOptions options;
    options.outDir = (dir / "disks").string();
    options.image = FloppyFormatNamed(format);
    std::string error;
    PackResult result;
    EXPECT_TRUE(PackSet(options, paths, error, &result)) << error;
    return result.volumePaths;
  }

  int extracts_ = 0;
};

// Images made by mtools in three floppy formats: each volume on its own
// disk, in the root or two directories down under a lower-case long name,
// the disks given in reverse order.
TEST_F(DvxtoolImage, ImagesMadeByMtools) {
  for (const char* tool : {"mformat", "mcopy", "mmd"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (mtools)";
  }
  const std::vector<HostFile> files = SetFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 100000);
  ASSERT_GE(volumes.size(), 3u);
  for (const char* format : {"1440", "720", "360"}) {
    SCOPED_TRACE(format);
    fs::path disks = dir / (std::string("disks") + format);
    fs::create_directories(disks);
    std::vector<std::string> sources, expected;
    for (size_t i = 0; i < volumes.size(); ++i) {
      const std::string image = (disks / ("disk" + std::to_string(i + 1) + ".img")).string();
      const std::string name = fs::path(volumes[i]).filename().string();
      ASSERT_TRUE(Shell("mformat -C -i " + Q(image) + " -f " + format + " ::"));
      if (i % 2 == 0) {
        ASSERT_TRUE(Shell("mcopy -m -i " + Q(image) + " " + Q(volumes[i]) + " ::/"));
        expected.push_back(image + ":" + name);
      } else {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(Shell("mmd -i " + Q(image) + " ::/BACKUP ::/BACKUP/OLD"));
        ASSERT_TRUE(
            Shell("mcopy -m -i " + Q(image) + " " + Q(volumes[i]) + " ::/BACKUP/OLD/" + lower));
        expected.push_back(image + ":BACKUP/OLD/" + name);
      }
      sources.insert(sources.begin(), image);
    }
    EXPECT_EQ(Sources(ExpectSound(sources, files)), expected);
  }
}

// The images dvxpack --image writes, one volume each: given shuffled, as a
// ":" list, and as a list and a single image together.
TEST_F(DvxtoolImage, ImagesWrittenByDvxpack) {
  const std::vector<HostFile> files = BigFiles();
  std::vector<std::string> images = PackImages(files, "160K");
  ASSERT_EQ(images.size(), 3u);
  const std::vector<std::vector<std::string>> cases = {
      {images[2], images[0], images[1]},
      {images[1] + ":" + images[2] + ":" + images[0]},
      {images[2] + "::" + images[1], images[0]},
  };
  for (const std::vector<std::string>& sources : cases) {
    SCOPED_TRACE(sources[0]);
    Json list = ExpectSound(sources, files);
    EXPECT_EQ(Sources(list), std::vector<std::string>({images[0] + ":VX.V01", images[1] + ":VX.V02",
                                                       images[2] + ":VX.V03"}));
  }
  // A list part that is not there is named; a list of nothing is refused.
  const std::string nope = (dir / "nope.img").string();
  const std::vector<std::pair<std::string, std::string>> refused = {
      {images[0] + ":" + nope,
       "dvxtool: cannot find " + nope + " (in the list " + images[0] + ":" + nope + ")\n"},
      {"::", "dvxtool: cannot find ::\n"},
  };
  for (const auto& [source, error] : refused) {
    ToolResult r = RunTool({"list", source});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, error);
  }
}

// Images inside a container, next to members that are neither volumes nor
// images: the images are found by their content whatever their names.
TEST_F(DvxtoolImage, ImagesInsideContainers) {
  const std::vector<HostFile> files = BigFiles();
  std::vector<std::string> images = PackImages(files, "160K");
  ASSERT_EQ(images.size(), 3u);
  fs::create_directories(dir / "pack" / "disks");
  fs::copy_file(images[0], dir / "pack" / "disks" / "first.img");
  fs::copy_file(images[1], dir / "pack" / "disks" / "DISK2.DSK");
  fs::copy_file(images[2], dir / "pack" / "third");
  WriteFile(dir / "pack" / "README", "three floppies of a backup");
  WriteFile(dir / "pack" / "noise.bin", Binary(300000, 11));
  struct Case {
    const char* tool;
    std::string command;
    std::string archive;
  };
  const Case cases[] = {
      {"zip", "zip -qr ../disks.zip .", "disks.zip"},
      {"bsdtar", "bsdtar -czf ../disks.tar.gz .", "disks.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    if (!Have(c.tool)) continue;
    ASSERT_TRUE(Shell("cd " + Q(dir / "pack") + " && " + c.command));
    const std::string archive = (dir / c.archive).string();
    Json list = ExpectSound({archive}, files);
    std::vector<std::string> sources = Sources(list);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_NE(sources[0].find("disks/first.img:VX.V01"), std::string::npos) << sources[0];
    EXPECT_NE(sources[1].find("disks/DISK2.DSK:VX.V02"), std::string::npos) << sources[1];
    EXPECT_NE(sources[2].find("third:VX.V03"), std::string::npos) << sources[2];
  }
}

// Disks the FAT reader knows that mtools does not make: one without a
// parameter block, DMF with the volume in a subdirectory, the first FAT
// partition of an MBR hard-disk image, and an image whose file name looks
// like a volume's.
TEST_F(DvxtoolImage, EveryKindOfDiskTheReaderKnows) {
  const std::vector<HostFile> files = SmallFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 0);
  ASSERT_EQ(volumes.size(), 1u);
  const std::string volume = ReadFile(volumes[0]);
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    std::string file;
    std::string label;
  };
  auto floppy = [&](const char* format) {
    FatImageBuilder disk(*FloppyFormatNamed(format));
    disk.AddFile(0, "VX.V01", volume);
    return disk.Bytes();
  };
  const Case cases[] = {
      {"360K without a parameter block",
       [&] {
         std::vector<uint8_t> bytes = floppy("360K");
         std::fill(bytes.begin(), bytes.begin() + 512, uint8_t{0xF6});  // as FORMAT left it
         return bytes;
       },
       "old.img", "old.img:VX.V01"},
      {"DMF, in a subdirectory",
       [&] {
         FatImageBuilder disk(*FloppyFormatNamed("DMF"));
         disk.AddFile(disk.AddDirectory(0, "SETS"), "VX.V01", volume);
         return disk.Bytes();
       },
       "dmf.img", "dmf.img:SETS/VX.V01"},
      {"MBR partition",
       [&] {
         std::vector<uint8_t> partition = floppy("1.44M");
         std::vector<uint8_t> bytes(63 * 512, 0);
         uint8_t* entry = bytes.data() + 446 + 16;  // the second slot
         entry[4] = 0x01;                           // FAT12
         const uint32_t first = 63, count = static_cast<uint32_t>(partition.size() / 512);
         std::memcpy(entry + 8, &first, 4);
         std::memcpy(entry + 12, &count, 4);
         bytes[510] = 0x55;
         bytes[511] = 0xAA;
         bytes.resize(63 * 512 + partition.size());
         std::copy(partition.begin(), partition.end(), bytes.begin() + 63 * 512);
         return bytes;
       },
       "hd.img", "hd.img:VX.V01"},
      {"named like a volume", [&] { return floppy("1.44M"); }, "vx.v01", "vx.v01:VX.V01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.make();
    const fs::path image = dir / c.file;
    WriteFile(image, std::string(bytes.begin(), bytes.end()));
    Json list = ExpectSound({image.string()}, files);
    EXPECT_EQ(Sources(list), std::vector<std::string>({(dir / c.label).string()}));
  }
}

// A volume found twice is read once when both copies agree, and refused when
// they differ.
TEST_F(DvxtoolImage, VolumeFoundTwice) {
  const std::vector<HostFile> files = SmallFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 0);
  FatImageBuilder disk(*FloppyFormatNamed("720K"));
  disk.AddFile(0, "VX.V01", ReadFile(volumes[0]));
  const std::string image = (dir / "copy.img").string();
  WriteFile(image, std::string(disk.Bytes().begin(), disk.Bytes().end()));
  Json list = ExpectSound({(dir / "set").string(), image, image}, files);
  EXPECT_EQ(Sources(list), std::vector<std::string>({(dir / "set" / "VX.V01").string()}));

  std::string other = ReadFile(volumes[0]);
  other.back() = static_cast<char>(other.back() ^ 1);
  FatImageBuilder changed(*FloppyFormatNamed("720K"));
  changed.AddFile(0, "VX.V01", other);
  const std::string otherImage = (dir / "other.img").string();
  WriteFile(otherImage, std::string(changed.Bytes().begin(), changed.Bytes().end()));
  ToolResult r = RunTool({"list", image, otherImage});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "dvxtool: volume 1 of set VX found twice: " + image + ":VX.V01 and " +
                       otherImage + ":VX.V01, with different contents\n");
}

// Damaged and hostile images: a clear error and the documented exit code,
// never a crash or a hang.
TEST_F(DvxtoolImage, DamagedAndHostileImages) {
  const std::vector<HostFile> files = SmallFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 0);
  const std::string volume = ReadFile(volumes[0]);
  const FloppyFormat format = *FloppyFormatNamed("1.44M");
  struct Disk {
    FatImageBuilder builder{*FloppyFormatNamed("1.44M")};
    uint16_t first = 0;  // the volume's first cluster
    size_t entry = 0;    // its directory entry's offset
  };
  // A disk with the volume in its root and nothing else.
  auto plain = [&](Disk& d) {
    d.first = d.builder.AddFile(0, "VX.V01", volume);
    d.entry = format.reservedSectors * 512u + format.fatCount * format.sectorsPerFat * 512u;
  };
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    int exitCode;
    std::string error;
  };
  auto mutated = [&](std::function<void(Disk&)> change) {
    return [=, &plain]() {
      Disk d;
      plain(d);
      change(d);
      return d.builder.Bytes();
    };
  };
  // A broken chain ends the readable part of the volume there.
  const std::string unreadable = "shorter than its reported length";
  const Case cases[] = {
      {"random bytes",
       [] {
         std::string noise = Binary(1474560, 21);
         return std::vector<uint8_t>(noise.begin(), noise.end());
       },
       2, "not a set volume, disk image or archive"},
      // Read as far as it goes: the missing end is unreadable, and the
      // volume lies wholly before the cut.
      {"cut short", mutated([](Disk& d) { d.builder.Bytes().resize(700000); }), 0,
       ": 774560 unreadable and 0 suspect bytes on the image; of the set's volumes VX.V01: 0 "
       "unreadable and 0 suspect bytes\n"},
      {"nonsense parameter block", mutated([](Disk& d) { d.builder.Bytes()[11] = 3; }), 2,
       "not a set volume, disk image or archive"},
      {"partition past the end",
       [] {
         std::vector<uint8_t> bytes(64 * 1024, 0);
         bytes[446 + 4] = 0x06;
         const uint32_t first = 1000000, count = 100;
         std::memcpy(&bytes[446 + 8], &first, 4);
         std::memcpy(&bytes[446 + 12], &count, 4);
         bytes[510] = 0x55;
         bytes[511] = 0xAA;
         return bytes;
       },
       2, "not a set volume, disk image or archive"},
      {"chain loops", mutated([](Disk& d) { d.builder.SetFat(d.first + 9, d.first + 2); }), 1,
       unreadable},
      {"chain leaves the disk", mutated([](Disk& d) { d.builder.SetFat(d.first + 9, 4000); }), 1,
       unreadable},
      {"free cluster in the chain", mutated([](Disk& d) { d.builder.SetFat(d.first + 9, 0); }), 1,
       unreadable},
      // What lies past the set's last block is never read.
      {"size of 4 GiB",
       mutated([](Disk& d) { std::memset(d.builder.Bytes().data() + d.entry + 28, 0xFF, 4); }), 0,
       ""},
      {"directory that holds itself", mutated([](Disk& d) {
         uint16_t sub = d.builder.AddDirectory(0, "SUB");
         d.builder.AddEntry(sub, "SELF", 0x10, sub, 0);
         d.builder.AddEntry(sub, "UP", 0x10, 0, 0);
         d.builder.AddEntry(sub, "OFF", 0x10, 4000, 0);
       }),
       0, ""},
      {"only directory broken",
       [&] {
         Disk d;
         uint16_t sub = d.builder.AddDirectory(0, "SUB");
         d.builder.AddFile(sub, "VX.V01", volume);
         d.builder.SetFat(sub, 0);
         return d.builder.Bytes();
       },
       2, "no archive volumes found, and some directories could not be read: SUB/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.make();
    const fs::path image = dir / "hostile.img";
    WriteFile(image, std::string(bytes.begin(), bytes.end()));
    ToolResult r = RunTool({"test", image.string()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(r.err, "dvxtool: " + image.string() + ": " + c.error + "\n");
    }
  }
}

}  // namespace
}  // namespace dvx::testing
