// The FAT reader on disks made by the tools of the field: mtools (mformat,
// mcopy, mmd, mdel) and dosfstools (mkfs.fat). Every file comes back byte for
// byte with its stamp, searches see what mdir sees in the same order, and
// drive space agrees with minfo and mdir. Skipped where the tools are missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/fat_volume.h"
#include "platform/media/floppy_formats.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/stamps.h"
#include "tests/support/temp_dir.h"

namespace dvx::platform {
namespace {

using testing::DosDateOf;
using testing::DosTimeOf;
using testing::TempDir;
using testing::WriteStamped;

// Runs a shell command with UTC as local time (mtools stamps files in local
// time); stdout and stderr in `out`.
int RunTool(const std::string& command, std::string* out = nullptr) {
  testing::ShellOutput run = testing::RunShell("TZ=UTC LC_ALL=C " + command);
  if (out != nullptr) *out = run.out;
  return run.exitCode;
}

std::string Pattern(size_t n, unsigned seed) {
  return testing::Binary(n, seed);
}

// The 8.3 names mdir lists for a directory, upper-cased, in its order.
std::vector<std::string> MdirNames(const std::string& image, const std::string& dir) {
  std::string out;
  EXPECT_EQ(RunTool("mdir -i " + image + " ::" + dir, &out), 0) << out;
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 12 || line[0] == ' ' || line.rfind("Directory for", 0) == 0) continue;
    std::string name = line.substr(0, 8), ext = line.substr(9, 3);
    name.erase(name.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    if (name == "." || name == "..") continue;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(ext.empty() ? name : name + "." + ext);
  }
  return names;
}

// The "bytes free" figure of mdir.
uint64_t MdirBytesFree(const std::string& image) {
  std::string out;
  RunTool("mdir -i " + image + " ::", &out);
  size_t at = out.find(" bytes free");
  EXPECT_NE(at, std::string::npos) << out;
  if (at == std::string::npos) return 0;
  size_t start = out.rfind('\n', at) + 1;
  std::string digits;
  for (size_t i = start; i < at; ++i)
    if (std::isdigit(static_cast<unsigned char>(out[i]))) digits += out[i];
  return std::stoull(digits);
}

// A number minfo prints after `key`, as in "cluster size: 4 sectors".
unsigned MinfoValue(const std::string& image, const std::string& key) {
  std::string out;
  RunTool("minfo -i " + image + " ::", &out);
  size_t at = out.find(key);
  EXPECT_NE(at, std::string::npos) << out;
  return at == std::string::npos ? 0
                                 : static_cast<unsigned>(std::stoul(out.substr(at + key.size())));
}

std::vector<std::string> SearchNames(FatVolume& volume, std::string_view path) {
  std::vector<std::string> names;
  FatDirectory dir;
  EXPECT_EQ(volume.OpenDirectory(path, dir), MediaStatus::Ok) << path;
  FatDirEntry entry;
  uint32_t slot = 0;
  while (volume.NextEntry(dir, slot, entry) == MediaStatus::Ok) names.push_back(entry.name);
  return names;
}

constexpr time_t kStamp = 981173106;     // 2001-02-03 04:05:06 UTC
constexpr time_t kOldStamp = 631151998;  // 1989-12-31 23:59:58 UTC

class FatToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mformat", "mcopy", "mmd", "mdel", "mdir", "minfo", "mkfs.fat"}) {
      if (!testing::HaveTool(tool))
        GTEST_SKIP() << tool << " is not installed (mtools, dosfstools)";
    }
    ASSERT_FALSE(dir_.path().empty());
    WriteStamped(dir_ / "README.TXT", "Read me first.\r\n", kStamp);
    WriteStamped(dir_ / "A long name.text", "long", kStamp);
    WriteStamped(dir_ / "GONE.TXT", "deleted", kStamp);
    WriteStamped(dir_ / "EMPTY.DAT", "", kStamp);
    WriteStamped(dir_ / "readme2.txt", "lower case on the host", kOldStamp);
    WriteStamped(dir_ / "BIG.BIN", Pattern(20000, 7), kOldStamp);
  }

  // Puts the files on a formatted image ("-i FILE" or "-i FILE@@OFFSET"): a
  // long name, a deleted file, an empty one, and SUB\BIG.BIN.
  void Populate(const std::string& image) {
    const std::string i = " -i " + image + " ";
    for (const std::string& command :
         {"mcopy -m" + i + dir_ / "README.TXT" + " ::/",
          "mcopy -m" + i + "'" + dir_ / "A long name.text" + "' ::/",
          "mcopy -m" + i + dir_ / "GONE.TXT" + " ::/", "mcopy -m" + i + dir_ / "EMPTY.DAT" + " ::/",
          "mcopy -m" + i + dir_ / "readme2.txt" + " ::/", "mmd" + i + "::/SUB",
          "mcopy -m" + i + dir_ / "BIG.BIN" + " ::/SUB/BIG.BIN", "mdel" + i + "::/GONE.TXT"}) {
      std::string out;
      ASSERT_EQ(RunTool(command, &out), 0) << command << "\n" << out;
    }
  }

  // Everything Populate put there, read through the volume.
  void ExpectPopulated(FatVolume& volume, const std::string& image) {
    const std::vector<std::string> root{"README.TXT", "ALONGN~1.TEX", "EMPTY.DAT", "README2.TXT",
                                        "SUB"};
    EXPECT_EQ(SearchNames(volume, "\\"), root);
    EXPECT_EQ(MdirNames(image, "/"), root);
    EXPECT_EQ(SearchNames(volume, "\\SUB"), (std::vector<std::string>{"BIG.BIN"}));

    struct Expected {
      std::string path, host;
      time_t stamp;
    };
    const Expected files[] = {{"README.TXT", "README.TXT", kStamp},
                              {"alongn~1.tex", "A long name.text", kStamp},
                              {"EMPTY.DAT", "EMPTY.DAT", kStamp},
                              {"Readme2.Txt", "readme2.txt", kOldStamp},
                              {"\\SUB\\BIG.BIN", "BIG.BIN", kOldStamp}};
    for (const Expected& f : files) {
      FatDirEntry entry;
      ASSERT_EQ(volume.Lookup(f.path, entry), MediaStatus::Ok) << f.path;
      std::vector<uint8_t> bytes;
      ASSERT_EQ(volume.ReadWholeFile(entry, bytes), MediaStatus::Ok) << f.path;
      const std::string want = testing::ReadFile(dir_ / f.host);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want) << f.path;
      EXPECT_EQ(entry.size, want.size()) << f.path;
      EXPECT_EQ(entry.date, DosDateOf(f.stamp)) << f.path;
      EXPECT_EQ(entry.time, DosTimeOf(f.stamp)) << f.path;
    }
    FatDirEntry entry;
    EXPECT_EQ(volume.Lookup("GONE.TXT", entry), MediaStatus::FileNotFound);
    std::vector<FatFoundFile> all;
    ASSERT_EQ(volume.ListAllFiles(all), MediaStatus::Ok);
    std::vector<std::string> paths;
    for (const FatFoundFile& f : all) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"README.TXT", "ALONGN~1.TEX", "EMPTY.DAT",
                                               "README2.TXT", "SUB\\BIG.BIN"}));

    FatSpace space;
    ASSERT_EQ(volume.Space(space), MediaStatus::Ok);
    EXPECT_EQ(uint64_t{space.freeClusters} * space.sectorsPerCluster * space.bytesPerSector,
              MdirBytesFree(image));
  }

  TempDir dir_;
};

TEST_F(FatToolsTest, EveryFloppyFormatMadeByMformatReadsBack) {
  struct Case {
    std::string_view format;
    std::string options;
  };
  const Case cases[] = {
      {"160K", "-f 160"},   {"180K", "-f 180"},   {"320K", "-f 320"},
      {"360K", "-f 360"},   {"720K", "-f 720"},   {"1.2M", "-f 1200"},
      {"1.44M", "-f 1440"}, {"2.88M", "-f 2880"}, {"DMF", "-t 80 -h 2 -s 21 -c 4 -r 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    const std::string image = dir_ / "floppy.img";
    std::remove(image.c_str());
    std::string out;
    ASSERT_EQ(RunTool("mformat -C -i " + image + " " + c.options + " -v SETDISK ::", &out), 0)
        << out;
    Populate(image);
    FileMediaSource source(image);
    FatVolume volume(source);
    ASSERT_EQ(volume.Mount(), MediaStatus::Ok);
    ExpectPopulated(volume, image);

    const dvx::FloppyFormat format = *FloppyFormatNamed(c.format);
    FatSpace space;
    ASSERT_EQ(volume.Space(space), MediaStatus::Ok);
    EXPECT_EQ(space.sectorsPerCluster, MinfoValue(image, "cluster size: "));
    EXPECT_EQ(space.bytesPerSector, MinfoValue(image, "sector size: "));
    EXPECT_EQ(space.totalClusters, format.ClusterCount());
    EXPECT_EQ(volume.Layout().type, FatType::Fat12);
    std::string label;
    ASSERT_EQ(volume.VolumeLabel(label), MediaStatus::Ok);
    EXPECT_EQ(label, "SETDISK");
  }
}

TEST_F(FatToolsTest, Fat16AndLargeSectorsMadeByMkfsReadBack) {
  struct Case {
    std::string options;
    unsigned kib;
    uint16_t bytesPerSector;
    FatType type;
  };
  const Case cases[] = {
      {"-F 16", 16384, 512, FatType::Fat16},
      {"-F 16 -S 2048", 65536, 2048, FatType::Fat16},
      {"-F 12 -S 4096", 8192, 4096, FatType::Fat12},
      {"-F 12", 1440, 512, FatType::Fat12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string image = dir_ / "disk.img";
    std::remove(image.c_str());
    std::string out;
    ASSERT_EQ(
        RunTool("mkfs.fat -C " + c.options + " -n HARDDISK " + image + " " + std::to_string(c.kib),
                &out),
        0)
        << out;
    Populate(image);
    FileMediaSource source(image);
    FatVolume volume(source);
    ASSERT_EQ(volume.Mount(), MediaStatus::Ok);
    EXPECT_EQ(volume.Layout().type, c.type);
    EXPECT_EQ(volume.Layout().bytesPerSector, c.bytesPerSector);
    ExpectPopulated(volume, image);
  }
}

TEST_F(FatToolsTest, FirstFatPartitionOfAHardDiskImage) {
  const std::string image = dir_ / "hd.img";
  const uint32_t start = 63, sectors = 32768;
  {
    std::vector<uint8_t> mbr(512, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int b = 0; b < 4; ++b) mbr[at + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    mbr[446] = 0x80;
    mbr[446 + 4] = 0x06;
    put32(446 + 8, start);
    put32(446 + 12, sectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(mbr.data()), 512);
  }
  ASSERT_EQ(::truncate(image.c_str(), (start + sectors) * 512LL), 0);
  std::string out;
  ASSERT_EQ(RunTool("mkfs.fat --offset=" + std::to_string(start) + " -h 63 -F 16 " + image, &out),
            0)
      << out;
  const std::string partition = image + "@@" + std::to_string(start * 512);
  Populate(partition);
  FileMediaSource source(image);
  FatVolume volume(source);
  ASSERT_EQ(volume.Mount(), MediaStatus::Ok);
  EXPECT_EQ(volume.Layout().volumeOffset, start * 512u);
  ExpectPopulated(volume, partition);
}

TEST_F(FatToolsTest, EarliestDisksWithoutParameterBlock) {
  for (const char* size : {"160", "180", "320", "360"}) {
    SCOPED_TRACE(size);
    const std::string image = dir_ / "old.img";
    std::remove(image.c_str());
    std::string out;
    ASSERT_EQ(RunTool(std::string("mformat -C -i ") + image + " -f " + size + " ::", &out), 0)
        << out;
    Populate(image);
    {
      // What a disk formatted before parameter blocks existed looks like:
      // boot code where the parameter block would be.
      std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(3);
      const std::string code(59, '\x90');
      f.write(code.data(), static_cast<std::streamsize>(code.size()));
    }
    FileMediaSource source(image);
    FatVolume volume(source);
    ASSERT_EQ(volume.Mount(), MediaStatus::Ok);
    EXPECT_FALSE(volume.Layout().hasParameterBlock);
    ExpectPopulated(volume, image);
  }
}

}  // namespace
}  // namespace dvx::platform
