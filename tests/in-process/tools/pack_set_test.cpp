#include "tools/pack_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "tests/fixtures/set_reader.h"
#include "tests/support/files.h"
#include "tests/support/seed.h"
#include "tools/fat_image.h"

namespace dvx {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::ReadBytes;
using testing::ReadSet;
using testing::ReadVolumes;
using testing::SetContents;
using testing::TempDir;
using testing::WriteBytes;

// The 41-byte volume of one raw 5-byte file A.TXT, 13:13:42 on 4 July 1995.
const Bytes kATxtStream = {
    0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x41, 0x2E, 0x54,
    0x58, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB5, 0x69, 0xE4, 0x1E,
    0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F,
};

constexpr auto ListDir = testing::SortedNames;

class PackSetTest : public ::testing::Test {
 protected:
  std::string MakeATxt() {
    std::string path = dir / "a.txt";
    WriteBytes(path, BytesOf("hello"));
    testing::SetModified(path, testing::LocalTime(1995, 7, 4, 13, 13, 42));
    return path;
  }

  PackOptions Options(uint32_t volumeBytes) {
    PackOptions options;
    options.outDir = dir / "out";
    options.volumeBytes = volumeBytes;
    return options;
  }

  TempDir dir;
};

// The single-file set cut at every volume size: the directory fills 32
// bytes, so a record may start at 32 (sizes 32 to 35 end volume 1 early
// rather than split it) and the data may be cut anywhere after 36.
TEST_F(PackSetTest, WritesTheATxtSetWithEveryValidCut) {
  std::string file = MakeATxt();
  struct Case {
    uint32_t volumeBytes;
    size_t firstVolume;
  };
  const Case cases[] = {{0, 41},  {1457664, 41}, {41, 41}, {32, 32}, {33, 32}, {34, 32},
                        {35, 32}, {36, 36},      {37, 37}, {38, 38}, {39, 39}, {40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE("volume size " + std::to_string(c.volumeBytes));
    std::filesystem::remove_all(dir / "out");
    std::string error;
    PackResult result;
    ASSERT_TRUE(PackSet(Options(c.volumeBytes), {file}, error, &result)) << error;
    std::vector<Bytes> volumes = ReadVolumes(result.volumePaths);
    ASSERT_EQ(volumes.size(), c.firstVolume == 41 ? 1u : 2u);
    EXPECT_EQ(volumes[0].size(), c.firstVolume);
    EXPECT_EQ(result.volumePaths[0], dir / "out/VX.V01");
    Bytes joined;
    for (const Bytes& v : volumes) joined.insert(joined.end(), v.begin(), v.end());
    EXPECT_EQ(joined, kATxtStream);
    EXPECT_EQ(ReadSet(volumes).problem, "");
  }
}

TEST_F(PackSetTest, RefusesAVolumeTooSmallForTheDirectory) {
  std::string file = MakeATxt();
  for (uint32_t size : {1u, 11u, 31u}) {
    std::string error;
    EXPECT_FALSE(PackSet(Options(size), {file}, error));
    EXPECT_EQ(error, "the directory of 1 file (32 bytes) does not fit in a volume of " +
                         std::to_string(size) + " bytes");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

struct Fixture {
  std::string name;
  Bytes bytes;
};

std::vector<Fixture> MixedFiles(std::mt19937& rng) {
  std::vector<Fixture> files;
  Bytes text;
  while (text.size() < 70000) {
    const char* words[] = {"restore ", "the ", "volume ", "of ", "disk ", "archive\r\n"};
    std::string_view w = words[rng() % 6];
    text.insert(text.end(), w.begin(), w.end());
  }
  Bytes noise(40000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  files.push_back({"TEXT.DOC", text});
  files.push_back({"EMPTY", {}});
  files.push_back({"NOISE.BIN", noise});
  files.push_back({"ZEROS.DAT", Bytes(31744 * 2, 0)});
  files.push_back({"ONE", Bytes(1, 'x')});
  return files;
}

TEST_F(PackSetTest, RoundTripsFilesOverManyVolumesWithEveryRecordInOneVolume) {
  const testing::TestSeed seed;
  std::mt19937 rng(seed.value());
  std::vector<Fixture> fixtures = MixedFiles(rng);
  std::vector<std::string> paths;
  uint32_t total = 0;
  for (const Fixture& f : fixtures) {
    paths.push_back(dir / f.name);
    WriteBytes(paths.back(), f.bytes);
    total += static_cast<uint32_t>(f.bytes.size());
  }
  struct Case {
    uint32_t volumeBytes;
    uint16_t blockBytes;
    bool store;
  };
  const Case cases[] = {
      {0, 31744, false},
      {150, 31744, false},
      {3000, 1000, false},
      {static_cast<uint32_t>(1500 + rng() % 3000), static_cast<uint16_t>(1 + rng() % 31744), false},
      {40000, 31744, true},
      {5000, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("volume " + std::to_string(c.volumeBytes) + " block " +
                 std::to_string(c.blockBytes) + (c.store ? " store" : ""));
    std::filesystem::remove_all(dir / "out");
    PackOptions options = Options(c.volumeBytes);
    options.blockBytes = c.blockBytes;
    options.store = c.store;
    std::string error;
    PackResult result;
    if (c.volumeBytes == 150 || (c.blockBytes == 1 && c.volumeBytes == 5000)) {
      // So small a volume needs more than 99 of them.
      EXPECT_FALSE(PackSet(options, paths, error, &result));
      EXPECT_EQ(error, "the set needs more than 99 volumes of " + std::to_string(c.volumeBytes) +
                           " bytes; use a larger --volume-size");
      EXPECT_FALSE(std::filesystem::exists(dir / "out"));
      continue;
    }
    ASSERT_TRUE(PackSet(options, paths, error, &result)) << error;
    std::vector<Bytes> volumes = ReadVolumes(result.volumePaths);
    SetContents set = ReadSet(volumes);
    ASSERT_EQ(set.problem, "");
    EXPECT_EQ(set.header.totalBytes, total);
    EXPECT_EQ(result.totalBytes, total);
    EXPECT_EQ(set.header.setupOptions, (std::array<uint8_t, 5>{' ', ' ', ' ', ' ', ' '}));
    ASSERT_EQ(set.files.size(), fixtures.size());
    for (size_t i = 0; i < fixtures.size(); ++i) {
      EXPECT_EQ(set.entries[i].Name(), fixtures[i].name);
      EXPECT_EQ(set.entries[i].size, fixtures[i].bytes.size());
      EXPECT_TRUE(set.files[i] == fixtures[i].bytes) << fixtures[i].name;
    }
    // A volume ends early only when the next record would not fit.
    for (size_t v = 0; v + 1 < volumes.size(); ++v) {
      EXPECT_LE(volumes[v].size(), c.volumeBytes);
      EXPECT_GT(volumes[v].size() + kBlockRecordBytes, c.volumeBytes) << "volume " << v + 1;
    }
    EXPECT_LE(volumes.back().size(), c.volumeBytes == 0 ? SIZE_MAX : c.volumeBytes);
    for (const testing::BlockInfo& b : set.blocks) {
      EXPECT_LE(b.record.unpackedLength, c.blockBytes);
      if (c.store || c.blockBytes == 1) {
        EXPECT_TRUE(b.record.IsRaw());
      }
      if (!b.record.IsRaw()) {
        EXPECT_LT(b.record.storedLength, b.record.unpackedLength);
      }
    }
    if (!c.store && c.blockBytes == 31744) {
      // Zeros pack, noise is stored raw, the empty file is one 0/0 record.
      EXPECT_EQ(set.blocks.size(), 3u + 1 + 2 + 2 + 1);
      EXPECT_TRUE(set.blocks[3].record.IsRaw() && set.blocks[3].record.unpackedLength == 0);
      EXPECT_TRUE(set.blocks[4].record.IsRaw());
      EXPECT_FALSE(set.blocks[6].record.IsRaw());
    }
  }
}

TEST_F(PackSetTest, NamesAndSetNamesAreUpperCased) {
  std::string file = dir / "MiXed.Txt";
  WriteBytes(file, BytesOf("data"));
  PackOptions options = Options(0);
  options.setName = "backup";
  std::string error;
  PackResult result;
  ASSERT_TRUE(PackSet(options, {file}, error, &result)) << error;
  ASSERT_EQ(result.volumePaths.size(), 1u);
  EXPECT_EQ(result.volumePaths[0], dir / "out/BACKUP.V01");
  SetContents set = ReadSet(ReadVolumes(result.volumePaths));
  ASSERT_EQ(set.problem, "");
  EXPECT_EQ(set.entries[0].Name(), "MIXED.TXT");
}

TEST_F(PackSetTest, BadInputGetsOneClearLineAndLeavesNothingBehind) {
  std::string good = MakeATxt();
  WriteBytes(dir / "b.txt", BytesOf("other"));
  WriteBytes(dir / "long_name.txt", BytesOf("x"));
  std::filesystem::create_directory(dir / "sub");
  WriteBytes(dir / "sub/A.TXT", BytesOf("again"));
  WriteBytes(dir / "plain", BytesOf("not a directory"));
  std::vector<std::string> tooMany(513, good);

  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string setName;
    std::string outDir;
    std::string error;
  };
  const std::string out = dir / "out";
  const Case cases[] = {
      {"no files", {}, "VX", out, "no files given"},
      {"long name",
       {good, dir / "long_name.txt"},
       "VX",
       out,
       "not a valid DOS 8.3 file name: \"" + dir / "long_name.txt\" (--dos-names derives one)"},
      {"directory path",
       {dir.path() + "/"},
       "VX",
       out,
       "not a valid DOS 8.3 file name: \"" + dir.path() + "/\""},
      {"too many", tooMany, "VX", out, "too many files: 513 (a set holds at most 512)"},
      {"same name",
       {good, dir / "b.txt", dir / "sub/A.TXT"},
       "VX",
       out,
       "two files would have the same name A.TXT: \"" + good + "\" and \"" +
           dir / "sub/A.TXT\" (--dos-names derives another)"},
      {"missing file",
       {good, dir / "gone.txt"},
       "VX",
       out,
       "cannot read \"" + dir / "gone.txt\": No such file or directory"},
      {"not a file",
       {dir / "sub"},
       "VX",
       out,
       "cannot read \"" + dir / "sub\": not a regular file"},
      {"bad set name",
       {good},
       "TOOLONGNAME",
       out,
       "invalid set name \"TOOLONGNAME\": give 1 to 8 characters of a DOS file name"},
      {"set name with a dot",
       {good},
       "A.B",
       out,
       "invalid set name \"A.B\": give 1 to 8 characters of a DOS file name"},
      {"empty set name",
       {good},
       "",
       out,
       "invalid set name \"\": give 1 to 8 characters of a DOS file name"},
      {"output is a file",
       {good},
       "VX",
       dir / "plain",
       "cannot write to \"" + dir / "plain\": " + testing::kNotADirectoryText},
      {"output parent missing",
       {good},
       "VX",
       dir / "no/such",
       "cannot write to \"" + dir / "no/such\": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackOptions options = Options(0);
    options.setName = c.setName;
    options.outDir = c.outDir;
    std::string error;
    EXPECT_FALSE(PackSet(options, c.files, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(ReadBytes(dir / "plain"), BytesOf("not a directory"));
}

TEST_F(PackSetTest, AFailedPackKeepsTheEarlierSet) {
  std::string file = MakeATxt();
  std::filesystem::create_directory(dir / "out");
  WriteBytes(dir / "out/VX.V01", BytesOf("earlier set"));
  Bytes big(8000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7919 >> 3);
  WriteBytes(dir / "BIG.BIN", big);
  PackOptions options = Options(60);
  options.store = true;
  std::string error;
  EXPECT_FALSE(PackSet(options, {file, dir / "BIG.BIN"}, error));
  EXPECT_EQ(error, "the set needs more than 99 volumes of 60 bytes; use a larger --volume-size");
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"VX.V01"});
  EXPECT_EQ(ReadBytes(dir / "out/VX.V01"), BytesOf("earlier set"));

  // A successful run replaces it, and leaves no working files.
  options.volumeBytes = 0;
  ASSERT_TRUE(PackSet(options, {file}, error)) << error;
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"VX.V01"});
  EXPECT_EQ(ReadBytes(dir / "out/VX.V01"), kATxtStream);
}

TEST_F(PackSetTest, DirectoryOf512FilesFitsAndMayFillVolumeOneExactly) {
  std::vector<std::string> files;
  for (int i = 0; i < 512; ++i) {
    files.push_back(dir / std::string("F").append(std::to_string(i)).append(".TXT"));
    WriteBytes(files.back(), i % 2 ? BytesOf("odd") : Bytes{});
  }
  const uint32_t directoryBytes = 11 + 21 * 512;
  PackOptions options = Options(directoryBytes);
  std::string error;
  PackResult result;
  ASSERT_TRUE(PackSet(options, files, error, &result)) << error;
  std::vector<Bytes> volumes = ReadVolumes(result.volumePaths);
  ASSERT_EQ(volumes[0].size(), directoryBytes);  // the first record opens volume 2
  SetContents set = ReadSet(volumes);
  EXPECT_EQ(set.problem, "");
  EXPECT_EQ(set.header.fileCount, 512);
  EXPECT_EQ(set.header.totalBytes, 256u * 3);
  EXPECT_EQ(set.blocks[0].volume, 1u);

  options.volumeBytes = directoryBytes - 1;
  EXPECT_FALSE(PackSet(options, files, error));
  EXPECT_EQ(error,
            "the directory of 512 files (10763 bytes) does not fit in a volume of 10762 bytes");
}

// With no limit of its own a volume still holds at most kMaxVolumeBytes
// (its length is a 32-bit count); the tests lower that cap.
TEST_F(PackSetTest, AnUnlimitedVolumeStopsAtTheCapAndTheSetGoesOn) {
  EXPECT_EQ(kMaxVolumeBytes, 4294967295u);
  Bytes noise(1000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  WriteBytes(dir / "NOISE.BIN", noise);
  std::string file = MakeATxt();
  struct Case {
    std::optional<uint32_t> volumeBytes;
    uint32_t cap;
    uint32_t expected;  // the length of every volume but the last
  };
  const Case cases[] = {{0, 300, 300}, {5000, 300, 300}, {200, 300, 200}, {std::nullopt, 400, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.cap));
    std::filesystem::remove_all(dir / "out");
    PackOptions options = Options(0);
    options.volumeBytes = c.volumeBytes;
    options.volumeCapBytes = c.cap;
    options.store = true;
    std::string error;
    PackResult result;
    ASSERT_TRUE(PackSet(options, {file, dir / "NOISE.BIN"}, error, &result)) << error;
    std::vector<Bytes> volumes = ReadVolumes(result.volumePaths);
    ASSERT_GT(volumes.size(), 2u);
    for (size_t v = 0; v + 1 < volumes.size(); ++v) EXPECT_EQ(volumes[v].size(), c.expected);
    EXPECT_LE(volumes.back().size(), c.expected);
    SetContents set = ReadSet(volumes);
    ASSERT_EQ(set.problem, "");
    EXPECT_TRUE(set.files[1] == noise);
  }
}

// Sizes that do not fit the set's 32-bit fields are refused before anything
// is written. Sparse files: no gigabytes are written or read.
TEST_F(PackSetTest, SizesBeyondThirtyTwoBitsAreRefused) {
  auto sparse = [&](const std::string& name, uint64_t size) {
    std::string path = dir / name;
    WriteBytes(path, {});
    std::filesystem::resize_file(path, size);
    return path;
  };
  std::string max = sparse("MAX.BIN", 4294967295u);
  std::string huge = sparse("HUGE.BIN", 4294967296u);
  std::string three = sparse("THREE.BIN", 3221225472u);
  std::string three2 = sparse("THREE2.BIN", 3221225472u);
  std::string one = sparse("ONE.BIN", 1);
  struct Case {
    std::vector<std::string> files;
    std::string error;
  };
  const Case cases[] = {
      {{one, huge}, "\"" + huge + "\" is too large: a set holds files of at most 4294967295 bytes"},
      {{three, three2}, "the files hold more than 4294967295 bytes in all"},
      {{max, one}, "the files hold more than 4294967295 bytes in all"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(PackSet(Options(0), c.files, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}

// Packing set NAME over an older, longer set of that name replaces it
// wholly: volumes (in any case, as DOS sees names) beyond the new last one
// go, other files stay.
TEST_F(PackSetTest, ANewSetReplacesTheOldOneWhollyAndNamesWhatItRemoved) {
  std::string file = MakeATxt();
  std::filesystem::create_directory(dir / "out");
  for (const char* name : {"VX.V01", "VX.V02", "VX.V03", "vx.v05", "VX.V04"}) {
    WriteBytes(dir / ("out/" + std::string(name)), BytesOf("old"));
  }
  const std::vector<std::string> others = {"OTHER.V04", "VX.V100",   "VX.V4",  "VX.TXT",
                                           "VX01.IMG",  "VXV04",     "VX.V00", "VX.V1A",
                                           "XVX.V04",   "VX.V04.BAK"};
  for (const std::string& name : others)
    WriteBytes(dir / ("out/" + std::string(name)), BytesOf("keep"));
  std::filesystem::create_directory(dir / "out/VX.V06");  // no volume: a directory
  // A dangling link goes too, where the host can make one.
  std::vector<std::string> removed = {"VX.V03", "VX.V04", "vx.v05"};
  if (testing::SymlinksWork(dir.path())) {
    std::filesystem::create_symlink(dir / "gone", dir / "out/VX.V07");
    removed.push_back("VX.V07");
  }

  PackOptions options = Options(36);  // two volumes
  std::string error;
  PackResult result;
  ASSERT_TRUE(PackSet(options, {file}, error, &result)) << error;
  EXPECT_EQ(result.removedNames, removed);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"VX.V01", "VX.V02", "VX.V06"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir / "out"), expected);
  EXPECT_EQ(ReadSet(ReadVolumes(result.volumePaths)).problem, "");
  for (const std::string& name : others)
    EXPECT_EQ(ReadBytes(dir / ("out/" + std::string(name))), BytesOf("keep"));

  // A set as long as the old one removes nothing more.
  ASSERT_TRUE(PackSet(options, {file}, error, &result)) << error;
  EXPECT_TRUE(result.removedNames.empty());
}

// When the new volumes cannot all be moved in, the old set is put back.
TEST_F(PackSetTest, AFailedReplacementPutsTheOldSetBack) {
  std::string file = MakeATxt();
  std::filesystem::create_directory(dir / "out");
  WriteBytes(dir / "out/VX.V01", BytesOf("old one"));
  WriteBytes(dir / "out/vx.v03", BytesOf("old three"));
  std::filesystem::create_directory(dir / "out/VX.V02");  // the second new volume cannot go here
  std::string error;
  EXPECT_FALSE(PackSet(Options(36), {file}, error));
  EXPECT_EQ(error, "cannot write \"" + dir / "out/VX.V02\": " + testing::kIsADirectoryText);
  EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"VX.V01", "VX.V02", "vx.v03"}));
  EXPECT_EQ(ReadBytes(dir / "out/VX.V01"), BytesOf("old one"));
  EXPECT_EQ(ReadBytes(dir / "out/vx.v03"), BytesOf("old three"));
}

// A stop asked for at any point before the set is moved into place leaves
// nothing: no working folder, no output folder it made, the old set whole.
TEST_F(PackSetTest, AStopLeavesNothingBehind) {
  Bytes noise(20000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  WriteBytes(dir / "NOISE.BIN", noise);
  std::string file = MakeATxt();
  for (bool image : {false, true}) {
    PackOptions options = Options(3000);
    options.blockBytes = 1000;
    if (image) options.image = FloppyFormatNamed("160K");
    // A run that is never stopped counts the polls; then a stop at each.
    int polls = 0;
    options.stopRequested = [&] { return ++polls < 0; };
    std::string error;
    ASSERT_TRUE(PackSet(options, {file, dir / "NOISE.BIN"}, error)) << error;
    const int allPolls = polls;
    ASSERT_GT(allPolls, 20);
    for (int stopAt = 1; stopAt <= allPolls; ++stopAt) {
      SCOPED_TRACE(std::string(image ? "image" : "plain") + ", stop at poll " +
                   std::to_string(stopAt));
      for (bool outExists : {false, true}) {
        std::filesystem::remove_all(dir / "out");
        if (outExists) {
          std::filesystem::create_directory(dir / "out");
          WriteBytes(dir / "out/VX.V01", BytesOf("old"));
          WriteBytes(dir / "out/VX01.IMG", BytesOf("old"));
        }
        polls = 0;
        options.stopRequested = [&] { return ++polls >= stopAt; };
        EXPECT_FALSE(PackSet(options, {file, dir / "NOISE.BIN"}, error));
        EXPECT_EQ(error, "interrupted");
        if (outExists) {
          EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"VX.V01", "VX01.IMG"}));
          EXPECT_EQ(ReadBytes(dir / "out/VX.V01"), BytesOf("old"));
        } else {
          EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        }
      }
    }
  }
}

// With images each volume is the one file of a floppy image; the volume size
// defaults to what the format holds free and may not exceed it.
TEST_F(PackSetTest, ImagesHoldOneVolumeEach) {
  Bytes noise(400000);
  std::mt19937 rng(5);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  WriteBytes(dir / "NOISE.BIN", noise);
  std::string file = MakeATxt();
  const FloppyFormat f = *FloppyFormatNamed("160K");
  struct Case {
    std::optional<uint32_t> volumeBytes;
    uint32_t expected;
    size_t count;
  };
  for (const Case& c :
       {Case{std::nullopt, 160256, 3}, Case{0, 160256, 3}, Case{100000, 100000, 5}}) {
    SCOPED_TRACE(std::to_string(c.expected));
    std::filesystem::remove_all(dir / "out");
    PackOptions options = Options(0);
    options.volumeBytes = c.volumeBytes;
    options.image = f;
    options.setName = "disk";
    std::string error;
    PackResult result;
    ASSERT_TRUE(PackSet(options, {file, dir / "NOISE.BIN"}, error, &result)) << error;
    std::vector<Bytes> volumes;
    for (size_t i = 0; i < result.volumePaths.size(); ++i) {
      const std::string image = result.volumePaths[i];
      EXPECT_EQ(image, dir / "out/DISK0" + std::to_string(i + 1) + ".IMG");
      Bytes bytes = ReadBytes(image);
      ASSERT_EQ(bytes.size(), f.ImageBytes());
      const uint8_t* entry = bytes.data() + FatDataOffset(f) - f.RootSectors() * 512 + 32;
      const uint32_t size = entry[28] | entry[29] << 8 | entry[30] << 16 | entry[31] << 24;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), 11),
                "DISK    V0" + std::to_string(i + 1));
      const auto data = bytes.begin() + FatDataOffset(f);
      volumes.emplace_back(data, data + size);
    }
    ASSERT_EQ(volumes.size(), c.count);
    EXPECT_EQ(volumes[0].size(), c.expected);
    SetContents set = ReadSet(volumes);
    ASSERT_EQ(set.problem, "");
    EXPECT_TRUE(set.files[1] == noise);
    EXPECT_EQ(ListDir(dir / "out").size(), c.count);
  }

  // Fewer images now: the earlier set's others go, plain volumes stay.
  WriteBytes(dir / "out/DISK.V03", BytesOf("plain"));
  PackOptions options = Options(0);
  options.image = f;
  options.setName = "DISK";
  std::string error;
  PackResult result;
  ASSERT_TRUE(PackSet(options, {file}, error, &result)) << error;
  EXPECT_EQ(result.removedNames,
            (std::vector<std::string>{"DISK02.IMG", "DISK03.IMG", "DISK04.IMG", "DISK05.IMG"}));
  EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"DISK.V03", "DISK01.IMG"}));

  options.volumeBytes = 160257;
  EXPECT_FALSE(PackSet(options, {file}, error));
  EXPECT_EQ(error,
            "a volume of 160257 bytes does not fit on a 160K floppy image (160256 bytes free)");
}

TEST(DosNames, ValidAndInvalidNames) {
  struct Case {
    const char* path;
    const char* dosName;  // nullptr: refused
  };
  const Case cases[] = {
      {"a.txt", "A.TXT"},
      {"README", "README"},
      {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
      {"dir/sub/file.c", "FILE.C"},
      {"x.y", "X.Y"},
      {"A-B_C!.$$$", "A-B_C!.$$$"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"dir/", nullptr},
      {"ABCDEFGHI", nullptr},
      {"A.TEXT", nullptr},
      {"A.B.C", nullptr},
      {".TXT", nullptr},
      {"A.", nullptr},
      {"a b", nullptr},
      {"tab\t", nullptr},
      {"del\x7f", nullptr},
      {"caf\xc3\xa9", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> name = DosNameOf(c.path);
    if (c.dosName == nullptr) {
      EXPECT_FALSE(name.has_value()) << "\"" << c.path << "\"";
    } else {
      EXPECT_EQ(name.value_or("(refused)"), c.dosName);
    }
  }
  for (char bad : std::string_view(" \"*+,/:;<=>?[\\]|")) {
    std::string name = std::string("A") + bad + "B.TXT";
    EXPECT_FALSE(IsValidDosName(name)) << name;
  }
  EXPECT_TRUE(IsValidDosName("!#$%&'()"));
  EXPECT_TRUE(IsValidDosName("-@^_`{}~.~"));
}

TEST(DosNames, DerivedNamesAreUniqueAndValid) {
  struct Case {
    const char* path;
    std::set<std::string> taken;
    const char* derived;
  };
  const Case cases[] = {
      {"long name.txt", {}, "LONGNA~1.TXT"},
      {"dir/Report 2024.final.docx", {}, "REPORT~1.DOC"},
      {"long name.txt", {"LONGNA~1.TXT"}, "LONGNA~2.TXT"},
      {"a.txt", {"A.TXT"}, "A~1.TXT"},
      {"README", {"README"}, "README~1"},
      {".profile", {}, "PROFIL~1"},
      {"caf\xc3\xa9.txt", {}, "CAF~1.TXT"},
      {"+++.c", {}, "FILE~1.C"},
      {"x.a+b", {}, "X~1.AB"},
  };
  for (const Case& c : cases) {
    std::string name = DeriveDosName(c.path, c.taken);
    EXPECT_EQ(name, c.derived) << c.path;
    EXPECT_TRUE(IsValidDosName(name)) << name;
  }
  std::set<std::string> taken;
  for (int i = 1; i <= 9; ++i) taken.insert("LONGNA~" + std::to_string(i) + ".TXT");
  EXPECT_EQ(DeriveDosName("long name.txt", taken), "LONGN~10.TXT");
}

TEST_F(PackSetTest, DosNamesDeriveWhatWouldBeRefused) {
  WriteBytes(dir / "long name.txt", BytesOf("one"));
  std::filesystem::create_directories(dir / "sub");
  WriteBytes(dir / "sub/a.txt", BytesOf("two"));
  WriteBytes(dir / "LONGNA~1.TXT", BytesOf("three"));
  std::string a = MakeATxt();
  std::vector<std::string> files = {dir / "long name.txt", a, dir / "sub/a.txt",
                                    dir / "LONGNA~1.TXT"};
  PackOptions options = Options(0);
  std::string error;
  EXPECT_FALSE(PackSet(options, files, error));
  EXPECT_EQ(error, "not a valid DOS 8.3 file name: \"" + (dir / "long name.txt") +
                       "\" (--dos-names derives one)");
  options.dosNames = true;
  PackResult result;
  ASSERT_TRUE(PackSet(options, files, error, &result)) << error;
  // A valid name stays with the first file that holds it, even a later one.
  EXPECT_EQ(result.derivedNames,
            (std::vector<std::pair<std::string, std::string>>{
                {dir / "long name.txt", "LONGNA~2.TXT"}, {dir / "sub/a.txt", "A~1.TXT"}}));
  SetContents set = ReadSet(ReadVolumes(result.volumePaths));
  ASSERT_EQ(set.problem, "");
  std::vector<std::string> names;
  for (const DirEntry& entry : set.entries) {
    names.emplace_back(entry.Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LONGNA~2.TXT", "A.TXT", "A~1.TXT", "LONGNA~1.TXT"}));
}

TEST_F(PackSetTest, AFileDatedBefore1980IsNamedAndStoredAs1980) {
  std::string a = MakeATxt();
  std::string old = dir / "old.txt";
  WriteBytes(old, BytesOf("old"));
  testing::SetModified(old, testing::LocalTime(1975, 3, 1, 10, 0, 0));
  PackResult result;
  std::string error;
  ASSERT_TRUE(PackSet(Options(0), {a, old}, error, &result)) << error;
  EXPECT_EQ(result.datedBefore1980, std::vector<std::string>{old});
  SetContents set = ReadSet(ReadVolumes(result.volumePaths));
  ASSERT_EQ(set.entries.size(), 2u);
  EXPECT_EQ(set.entries[1].date, 0x0021);
  EXPECT_EQ(set.entries[1].time, 0x0000);
}

TEST_F(PackSetTest, EachImageHasItsOwnSerial) {
  Bytes noise(400000);
  std::mt19937 rng(7);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  WriteBytes(dir / "NOISE.BIN", noise);
  PackOptions options = Options(0);
  options.image = *FloppyFormatNamed("160K");
  std::string error;
  PackResult result;
  ASSERT_TRUE(PackSet(options, {dir / "NOISE.BIN"}, error, &result)) << error;
  ASSERT_EQ(result.volumePaths.size(), 3u);
  std::set<uint32_t> serials;
  for (const std::string& image : result.volumePaths) {
    Bytes bytes = ReadBytes(image);
    serials.insert(bytes[39] | bytes[40] << 8 | bytes[41] << 16 | uint32_t{bytes[42]} << 24);
  }
  EXPECT_EQ(serials.size(), 3u);
}

TEST(DosStamps, LocalTimesPackAndClamp) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint16_t date;
    uint16_t time;
  };
  const Case cases[] = {
      {1995, 7, 4, 13, 13, 42, 0x1EE4, 0x69B5},
      {1995, 7, 4, 13, 13, 43, 0x1EE4, 0x69B5},  // odd seconds go down
      {2000, 1, 1, 0, 0, 0, 0x2821, 0x0000},
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {1979, 12, 31, 23, 59, 59, 0x0021, 0x0000},
      {1970, 1, 2, 12, 0, 0, 0x0021, 0x0000},
      {2107, 12, 31, 23, 59, 59, 0xFF9F, 0xBF7D},
      {2108, 1, 1, 0, 0, 0, 0xFF9F, 0xBF7D},
      {2300, 6, 1, 12, 0, 0, 0xFF9F, 0xBF7D},
  };
  for (const Case& c : cases) {
    uint16_t date = 1;
    uint16_t time = 1;
    DosStampOf(testing::LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second), date, time);
    EXPECT_EQ(date, c.date) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(time, c.time) << c.hour << ":" << c.minute << ":" << c.second;
  }
}

TEST(PackOptionValues, VolumeAndBlockSizes) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t bytes;
  };
  // A floppy size is what a freshly formatted disk of it holds free.
  const Case volumes[] = {
      {"160K", true, 160256},
      {"180k", true, 179712},
      {"320K", true, 322560},
      {"360K", true, 362496},
      {"720K", true, 730112},
      {"1.2M", true, 1213952},
      {"1.44M", true, 1457664},
      {"1.44m", true, 1457664},
      {"2.88M", true, 2931712},
      {"DMF", true, 1716224},
      {"1.68M", true, 1716224},
      {"0", true, 0},
      {"3000", true, 3000},
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"1.4M", false, 0},
      {"12x", false, 0},
      {" 12", false, 0},
      // A format by its size in KB or MB (a floppy MB is 1000 KB).
      {"1440K", true, 1457664},
      {"1440kb", true, 1457664},
      {"1.44MB", true, 1457664},
      {"1200K", true, 1213952},
      {"1.2MB", true, 1213952},
      {"1.20M", true, 1213952},
      {"720KB", true, 730112},
      {"2880K", true, 2931712},
      {"1680K", true, 1716224},
      {"0.36M", true, 362496},
      {"1440", true, 1440},
      {"1300K", false, 0},
      {"1.5K", false, 0},
      {"K", false, 0},
      {"MB", false, 0},
      {"1..2M", false, 0},
      {"1.2.M", false, 0},
      {"1.2345M", false, 0},
  };
  for (const Case& c : volumes) {
    uint32_t bytes = 77;
    EXPECT_EQ(ParseVolumeSize(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  const Case blocks[] = {{"1", true, 1},      {"31744", true, 31744}, {"0", false, 0},
                         {"31745", false, 0}, {"", false, 0},         {"1k", false, 0},
                         {"999999", false, 0}};
  for (const Case& c : blocks) {
    uint16_t bytes = 77;
    EXPECT_EQ(ParseBlockSize(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace dvx
