// Disk images as the user names them: the mapfiles looked for beside an
// image, and an image cut short, which keeps the size its parameter block
// declares with the missing end unreadable, whatever its kind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/disk_image.h"
#include "platform/media/image_file_source.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/fixtures/imagedisk_writer.h"

namespace dvx::platform {
namespace {

using testing::FatImageBuilder;
using testing::TestFormat;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

TEST(MapfileCandidates, NameMapThenStemMapThenNameMapfile) {
  struct Case {
    std::string image;
    Names candidates;
  };
  const Case cases[] = {
      {"/d/disk1.img", {"/d/disk1.img.map", "/d/disk1.map", "/d/disk1.img.mapfile"}},
      {"disk1.img", {"disk1.img.map", "disk1.map", "disk1.img.mapfile"}},
      {"/d/a.b.img", {"/d/a.b.img.map", "/d/a.b.map", "/d/a.b.img.mapfile"}},
      // no extension to replace: a dot in a directory name, or a leading dot
      {"/d.x/disk", {"/d.x/disk.map", "/d.x/disk.mapfile"}},
      {"/d/.img", {"/d/.img.map", "/d/.img.mapfile"}},
      // a mapfile is never its own mapfile
      {"/d/disk1.map", {"/d/disk1.map.map", "/d/disk1.map.mapfile"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MapfileCandidates(c.image), c.candidates) << c.image;
}

std::unique_ptr<MediaSource> Open(Bytes bytes, const std::optional<std::string>& map = {}) {
  std::unique_ptr<MediaSource> out;
  ImageError error;
  EXPECT_TRUE(OpenDiskImage(std::make_unique<MemoryMediaSource>(std::move(bytes)), map, out, error))
      << error.message;
  return out;
}

TEST(DiskImageCut, KeepsTheDeclaredSizeWithTheMissingEndUnreadable) {
  const FloppyFormat& f = TestFormat("1.44M");
  FatImageBuilder image(f);
  image.AddFile(0, "A.TXT", std::string(3000, 'a'));
  const Bytes whole = image.Bytes();
  const uint64_t cut = 40000;
  const Bytes head(whole.begin(), whole.begin() + cut);
  // The ImageDisk image lacks the tracks past the cut.
  const uint64_t trackBytes = uint64_t{f.sectorsPerTrack} * f.bytesPerSector;
  const Bytes imdTracks(whole.begin(), whole.begin() + 3 * trackBytes);
  FloppyFormat threeTracks = f;
  threeTracks.totalSectors = static_cast<uint16_t>(3 * f.sectorsPerTrack);
  struct Case {
    const char* what;
    Bytes image;
    std::optional<std::string> map;
    uint64_t readableEnd;
  };
  const Case cases[] = {
      {"raw", head, std::nullopt, cut},
      {"raw with a mapfile", head, "0 +\n0 0x168000 +\n", cut},
      {"raw with a mapfile that ends early", head, "0 +\n0 0x200 +\n", 0x200},
      {"ImageDisk without its last tracks", testing::ImageDiskOf(imdTracks, threeTracks),
       std::nullopt, 3 * trackBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<MediaSource> media = Open(c.image, c.map);
    ASSERT_NE(media, nullptr);
    uint64_t size = 0;
    ASSERT_EQ(media->Size(size), MediaStatus::Ok);
    EXPECT_EQ(size, f.ImageBytes());
    ASSERT_NE(media->Damage(), nullptr);
    EXPECT_EQ(media->Damage()->Ranges(SectorState::Unreadable, 0, size),
              (std::vector<ByteRange>{{c.readableEnd, size}}));
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(media->ReadAt(0, sector), MediaStatus::Ok);
    EXPECT_EQ(media->ReadAt(c.readableEnd / 512 * 512, sector), MediaStatus::DataError);
    EXPECT_EQ(media->ReadAt(size - 512, sector), MediaStatus::DataError);
    EXPECT_EQ(media->ReadWithDamage(size - 512, sector), MediaStatus::Ok);
    EXPECT_EQ(sector, Bytes(512, 0));
  }
}

TEST(DiskImageCut, AWholeImageOrOneWithoutAParameterBlockIsAsItIs) {
  FatImageBuilder image(TestFormat("1.44M"));
  Bytes noBlock = image.Bytes();
  noBlock.resize(40000);
  noBlock[11] = noBlock[12] = 0;  // no sector size: no parameter block
  for (const Bytes& bytes : {image.Bytes(), noBlock}) {
    auto file = std::make_unique<MemoryMediaSource>(bytes);
    MediaSource* raw = file.get();
    std::unique_ptr<MediaSource> out;
    ImageError error;
    ASSERT_TRUE(OpenDiskImage(std::move(file), std::nullopt, out, error)) << error.message;
    EXPECT_EQ(out.get(), raw);
    EXPECT_EQ(out->Damage(), nullptr);
  }
}

}  // namespace
}  // namespace dvx::platform
