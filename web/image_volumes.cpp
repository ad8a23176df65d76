/*
 * Opens in-memory bytes as a disk image and lists the archive volume files on its FAT file system.
 * OpenImageBytes decodes the image and checks for a FAT volume. ScanImage then wraps the media in
 * one shared VolumeDisk and gives each volume file found an ImageVolume that reads through it.
 */
#include "web/image_volumes.h"

#include "archive/format/disk_volumes.h"
#include "platform/media/disk_image.h"
#include "platform/media/fat_volume.h"

namespace dvx::web {
namespace {

using platform::MediaSource;
using platform::MediaStatus;

// A volume file on the image (DiskVolumeReader): where its chain breaks the
// readable part ends, as at the end of a short file, so that the set reader
// reports the first block that is not whole.
class ImageVolume : public VolumeBytes {
 public:
  ImageVolume(std::shared_ptr<VolumeDisk> disk, platform::FatFile file)
      : reader_(std::move(disk), std::move(file)) {}
  uint64_t Size() const override { return reader_.Size(); }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override {
    uint64_t failedAt = 0;
    // failedAt is used only when the status is not Ok, to name the byte the reader stopped at.
    const MediaStatus status = reader_.Read(offset, buffer, count, got, failedAt);
    if (status == MediaStatus::Ok) return true;
    error = "cannot read byte " + std::to_string(failedAt) +
            " from the disk image: " + std::string(platform::MediaStatusText(status));
    return false;
  }
  const platform::DamageMap* Damage() override { return reader_.Damage(); }

 private:
  DiskVolumeReader reader_;
};

}  // namespace

std::unique_ptr<MediaSource> OpenImageBytes(std::vector<uint8_t> bytes,
                                            const std::optional<std::string>& mapText,
                                            ImageFailure& failure, std::string& error) {
  auto file = std::make_unique<platform::MemoryMediaSource>(std::move(bytes));
  std::unique_ptr<MediaSource> media;
  platform::ImageError decoding;
  // failure is set before each step, so each return carries the stage it stopped at: undecodable,
  // then no file system, then none.
  failure = ImageFailure::kUndecodable;
  if (!platform::OpenDiskImage(std::move(file), mapText, media, decoding)) {
    error = decoding.message;
    return nullptr;
  }
  platform::FatLayout layout;
  if (platform::LocateFatVolume(*media, layout) != MediaStatus::Ok) {
    failure = ImageFailure::kNoFileSystem;
    error = "no FAT file system on it";
    return nullptr;
  }
  failure = ImageFailure::kNone;
  return media;
}

bool ScanImage(const std::string& label, std::unique_ptr<MediaSource> media,
               std::vector<FoundVolume>& out, std::string& error) {
  // Every ImageVolume shares this disk, so the media lives as long as any volume taken from this
  // image.
  auto disk = std::make_shared<VolumeDisk>(std::move(media));
  DiskVolumeScan scan;
  const MediaStatus status = ScanDiskVolumes(*disk, scan);
  if (status != MediaStatus::Ok) {
    error = "cannot read its root directory: " + std::string(platform::MediaStatusText(status));
    return false;
  }
  // One directory entry that cannot be opened fails the whole scan, and no volume of this image is
  // added.
  if (scan.entryStatus != MediaStatus::Ok) {
    error = "cannot open " + scan.failedEntry + ": " +
            std::string(platform::MediaStatusText(scan.entryStatus));
    return false;
  }
  for (DiskVolumeFile& found : scan.volumes) {
    FoundVolume v;
    v.setName = found.setName;
    v.number = found.number;
    // The directory is joined straight to the name: "disk1.img" + ":" + "SUB/" + "VX.V01".
    v.label = label + ":" + found.directory + found.name;
    v.data = std::make_shared<ImageVolume>(disk, std::move(found.file));
    out.push_back(std::move(v));
  }
  return true;
}

}  // namespace dvx::web
