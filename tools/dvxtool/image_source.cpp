#include "tools/dvxtool/image_source.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "archive/format/disk_volumes.h"
#include "platform/media/disk_image.h"
#include "platform/media/fat_volume.h"
#include "platform/media/image_kind.h"
#include "platform/text/cp437.h"
#include "platform/text/printable.h"

namespace dvx::tool {
namespace {

using platform::FatFile;
using platform::FatLayout;
using platform::MediaSource;
using platform::MediaStatus;

// "a damaged sector of the root (entries 16 to 31)", for a directory
// sector a salvage read passed over.
std::string LostPlace(const platform::FatLostEntries& lost) {
  std::string where = lost.directoryCluster == 0
                          ? std::string("the root")
                          : "the directory at cluster " + std::to_string(lost.directoryCluster);
  return "a damaged sector of " + where + " (entries " + std::to_string(lost.firstSlot) + " to " +
         std::to_string(lost.firstSlot + lost.slots - 1) + ")";
}

std::string StatusWords(MediaStatus status) {
  std::string text(platform::MediaStatusText(status));
  if (status == MediaStatus::DataError) text += " (an unreadable sector or a broken cluster chain)";
  if (status == MediaStatus::UnknownMedia)
    text += " (its boot sector, FAT or directories make no sense)";
  return text;
}

// A name from the disk as it may be shown: code page 437 letters above 127
// as UTF-8, control characters escaped as in every other name we print, so
// that no byte of the image reaches a terminal as it is.
std::string Shown(std::string_view name) {
  return platform::PrintableText(platform::Cp437TextToUtf8(name));
}

// A disk image as a source: its label, its mapfile and the disk, shared by
// the source and every volume found on it.
struct Image {
  Image(std::string l, std::unique_ptr<MediaSource> media, std::string map)
      : label(std::move(l)),
        mapfile(std::move(map)),
        disk(std::make_shared<VolumeDisk>(std::move(media))) {}
  ImageFacts Facts() const {
    ImageFacts facts;
    facts.label = label;
    facts.mapfile = mapfile;
    if (const platform::DamageMap* damage = disk->Damage()) {
      facts.unreadableBytes = damage->Bytes(platform::SectorState::Unreadable);
      facts.suspectBytes = damage->Bytes(platform::SectorState::Suspect);
    }
    facts.lostDirectorySectors = disk->Fat().LostEntries().size();
    facts.lostFatSectors = disk->Fat().LostFatSectors();
    return facts;
  }

  std::string label;
  std::string mapfile;
  std::shared_ptr<VolumeDisk> disk;
};

// A volume file inside an image, read through its cluster chain on demand
// (DiskVolumeReader): where the chain breaks the readable part ends.
class ImageVolume : public VolumeData {
 public:
  ImageVolume(std::shared_ptr<Image> image, FatFile file)
      : image_(std::move(image)), reader_(image_->disk, std::move(file)) {}
  uint64_t Size() const override { return reader_.Size(); }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override {
    uint64_t failedAt = 0;
    const MediaStatus status = reader_.Read(offset, buffer, count, got, failedAt);
    if (status == MediaStatus::Ok) return true;
    error = "cannot read byte " + std::to_string(failedAt) +
            " from the disk image: " + StatusWords(status);
    return false;
  }
  const platform::DamageMap* Damage() override { return reader_.Damage(); }
  std::optional<ImageFacts> OnImage() const override { return image_->Facts(); }

 private:
  std::shared_ptr<Image> image_;
  DiskVolumeReader reader_;
};

class ImageSource : public Source {
 public:
  ImageSource(std::string label, std::unique_ptr<MediaSource> media, std::string mapfile)
      : label_(label),
        image_(std::make_shared<Image>(label, std::move(media), std::move(mapfile))) {}

  // The volumes on the disk (ScanDiskVolumes). When none is found and some
  // directories could not be read, that is said in place of a volume: the
  // set may be read without this disk.
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    DiskVolumeScan scan;
    const MediaStatus status = ScanDiskVolumes(*image_->disk, scan);
    if (status != MediaStatus::Ok) {
      error = label_ +
              (scan.rootFound ? ": cannot read the root directory: "
                              : ": cannot read the disk image: ") +
              StatusWords(status);
      return false;
    }
    if (scan.entryStatus != MediaStatus::Ok) {
      error = label_ + ": cannot open " + Shown(scan.failedEntry) + ": " +
              StatusWords(scan.entryStatus);
      return false;
    }
    for (DiskVolumeFile& found : scan.volumes) {
      FoundVolume v;
      v.setName = found.setName;
      v.number = found.number;
      v.label = label_ + ":" + Shown(found.directory) + found.name;
      v.data = std::make_shared<ImageVolume>(image_, std::move(found.file));
      out.push_back(std::move(v));
    }
    if (!scan.volumes.empty()) return true;
    std::vector<std::string> unreadable;
    for (const std::string& dir : scan.passedOver) unreadable.push_back(Shown(dir));
    for (const platform::FatLostEntries& lost : image_->disk->Fat().LostEntries()) {
      unreadable.push_back(LostPlace(lost));
    }
    if (unreadable.empty()) return true;
    std::string list;
    for (size_t i = 0; i < unreadable.size() && i < 3; ++i) {
      list += (i == 0 ? "" : ", ") + (unreadable[i].empty() ? "/" : unreadable[i]);
    }
    if (unreadable.size() > 3) list += " and " + std::to_string(unreadable.size() - 3) + " more";
    FoundVolume hidden;
    hidden.label = label_;
    hidden.hiddenBy =
        label_ + ": no archive volumes found, and some directories could not be read: " + list;
    out.push_back(std::move(hidden));
    return true;
  }

 private:
  std::string label_;
  std::shared_ptr<Image> image_;
};

// The bytes of a volume file as a medium.
class DataMedia : public MediaSource {
 public:
  explicit DataMedia(std::shared_ptr<VolumeData> data) : data_(std::move(data)) {}
  MediaStatus Size(uint64_t& bytes) override {
    bytes = data_->Size();
    return MediaStatus::Ok;
  }
  MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      size_t got = 0;
      std::string error;
      if (!data_->Read(offset + done, out.data() + done, out.size() - done, got, error) ||
          got == 0) {
        return MediaStatus::DataError;
      }
      done += got;
    }
    return MediaStatus::Ok;
  }
  void Release() override {}

 private:
  std::shared_ptr<VolumeData> data_;
};

}  // namespace

bool IsDiskImage(MediaSource& media, bool strict) {
  FatLayout layout;
  if (platform::LocateFatVolume(media, layout) != MediaStatus::Ok) return false;
  return !strict || layout.hasParameterBlock;
}

bool MayBeDiskImage(std::span<const uint8_t> head) {
  const platform::ImageKind kind =
      platform::SniffImageKind(head.first(std::min(head.size(), platform::kImageSniffBytes)));
  if (kind == platform::ImageKind::ImageDisk || kind == platform::ImageKind::TeleDisk) return true;
  if (head.size() < 512) return false;
  FatLayout layout;
  // A parameter block (the size is not known yet, so any will do).
  if (platform::ParseParameterBlock(head.first(512), 0, std::numeric_limits<uint64_t>::max(),
                                    layout) == MediaStatus::Ok) {
    return true;
  }
  // A partition table, or one of the earliest disks: a media byte FC to FF
  // and FF FF at the start of the FAT in sector 1.
  if (head[510] == 0x55 && head[511] == 0xAA) return true;
  return head.size() >= 515 && head[512] >= 0xFC && head[513] == 0xFF && head[514] == 0xFF;
}

std::unique_ptr<Source> MakeImageSource(std::string label, std::unique_ptr<MediaSource> media,
                                        std::string mapfile) {
  return std::make_unique<ImageSource>(std::move(label), std::move(media), std::move(mapfile));
}

std::unique_ptr<MediaSource> OpenImage(const std::string& label, std::unique_ptr<MediaSource> file,
                                       const std::optional<std::string>& mapText,
                                       std::string& error) {
  std::unique_ptr<MediaSource> media;
  platform::ImageError failure;
  if (platform::OpenDiskImage(std::move(file), mapText, media, failure)) return media;
  error = label + ": cannot read the image: " + failure.message;
  // A mapfile's errors give its line, already in the message; the others
  // give the offset in the image.
  if (!failure.message.starts_with("mapfile line")) {
    error += " (at byte " + std::to_string(failure.offset) + ")";
  }
  return nullptr;
}

std::unique_ptr<MediaSource> MediaOverData(std::shared_ptr<VolumeData> data) {
  return std::make_unique<DataMedia>(std::move(data));
}

}  // namespace dvx::tool
