// dvxtool's image source on images whose directories hold many entries on
// one cluster chain: entries that name the same volume on the same chain
// with the same size are one volume, however many there are; the others are
// listed, each reading its bytes through the one shared chain.
#include "tools/dvxtool/image_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/fat_layout.h"
#include "platform/media/media_source.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/content.h"

namespace dvx::tool {
namespace {

using platform::kFatEntryBytes;
using testing::Bytes;
using testing::FatImageBuilder;

struct DirEntry {
  std::string rawName;  // 11 bytes, blank-padded
  uint32_t size = 0;
  bool onVolume = true;  // on the volume's chain, else on a chain of its own copy
};

// A 2.88M disk: the volume's bytes in the root as VOL.BIN, a copy of them as
// COPY.BIN, and the directory D (many clusters long) holding `entries`.
Bytes DiskWithDirectory(const std::string& volume, const std::vector<DirEntry>& entries) {
  FatImageBuilder image(testing::TestFormat("2.88M"));
  const uint16_t volumeCluster = image.AddFile(0, "VOL.BIN", volume);
  const uint16_t copyCluster = image.AddFile(0, "COPY.BIN", volume);
  const size_t dirBytes = (entries.size() + 2) * kFatEntryBytes;
  const uint16_t dir = image.AddFile(0, "D.TMP", std::string(dirBytes, '\0'));
  image.AddEntry(0, "D", platform::kAttrDirectory, dir, 0);
  Bytes& b = image.Bytes();
  size_t at = image.ClusterOffset(dir);  // the directory's clusters follow one another
  auto put = [&](const std::string& rawName, uint8_t attribute, uint16_t cluster, uint32_t size) {
    std::copy(rawName.begin(), rawName.end(), b.begin() + static_cast<long>(at));
    b[at + platform::kFatEntryAttribute] = attribute;
    testing::PutLe16(b, at + platform::kFatEntryFirstCluster, cluster);
    testing::PutLe32(b, at + platform::kFatEntrySize, size);
    at += kFatEntryBytes;
  };
  put(".          ", platform::kAttrDirectory, dir, 0);
  put("..         ", platform::kAttrDirectory, 0, 0);
  for (const DirEntry& e : entries) {
    put(e.rawName, platform::kAttrArchive, e.onVolume ? volumeCluster : copyCluster, e.size);
  }
  return std::move(b);
}

struct Scanned {
  std::vector<std::string> labels;
  std::vector<size_t> lengths;  // of the bytes read from each volume
  bool prefixes = true;         // each volume's bytes start as the volume's
};

Scanned Scan(Bytes image, const std::string& volume) {
  auto source =
      MakeImageSource("disk", std::make_unique<platform::MemoryMediaSource>(std::move(image)));
  std::vector<FoundVolume> found;
  std::string error;
  EXPECT_TRUE(source->Scan(found, error)) << error;
  Scanned s;
  for (FoundVolume& v : found) {
    s.labels.push_back(v.label);
    std::string bytes(v.data->Size(), '\0');
    size_t got = 0;
    EXPECT_TRUE(v.data->Read(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), got, error))
        << error;
    bytes.resize(got);
    s.lengths.push_back(got);
    const size_t n = std::min(got, volume.size());  // a chain may hold more than the volume
    s.prefixes = s.prefixes && bytes.compare(0, n, volume, 0, n) == 0;
  }
  return s;
}

TEST(ImageSource, CopiesOfOneEntryOnOneChainAreOneVolume) {
  const std::string volume = testing::Binary(5000, 11);
  const uint32_t size = static_cast<uint32_t>(volume.size());
  std::vector<DirEntry> copies(20000, DirEntry{"VX      V01", size});
  const Scanned s = Scan(DiskWithDirectory(volume, copies), volume);
  EXPECT_EQ(s.labels, std::vector<std::string>{"disk:D/VX.V01"});
  EXPECT_EQ(s.lengths, std::vector<size_t>{volume.size()});
  EXPECT_TRUE(s.prefixes);
}

TEST(ImageSource, EntriesOnOneChainThatDifferAreEachListed) {
  const std::string volume = testing::Binary(5000, 12);
  const uint32_t size = static_cast<uint32_t>(volume.size());
  struct Case {
    const char* what;
    std::vector<DirEntry> entries;
    std::vector<size_t> lengths;  // of the volumes found, in order
  };
  const Case cases[] = {
      {"other names",
       {{"VX      V01", size}, {"VY      V01", size}, {"VX      V02", size}, {"VX      V01", size}},
       {5000, 5000, 5000}},
      {"other sizes, the shorter first",
       {{"VX      V01", 1000}, {"VX      V01", size}, {"VX      V01", 1000}},
       {1000, 5000}},
      {"a size past the chain's end",
       {{"VX      V01", size + 3000}, {"VX      V01", size}},
       {5120, 5000}},
      {"the same name on another chain",
       {{"VX      V01", size}, {"VX      V01", size, false}},
       {5000, 5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scanned s = Scan(DiskWithDirectory(volume, c.entries), volume);
    EXPECT_EQ(s.lengths, c.lengths);
    EXPECT_TRUE(s.prefixes);
  }
}

}  // namespace
}  // namespace dvx::tool
