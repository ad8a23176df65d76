#include "web/image_volumes.h"

#include <algorithm>
#include <deque>
#include <set>

#include "platform/media/disk_image.h"
#include "platform/media/fat_volume.h"

namespace dvx::web {
namespace {

using platform::FatDirectory;
using platform::FatDirEntry;
using platform::FatFile;
using platform::FatVolume;
using platform::MediaSource;
using platform::MediaStatus;

// DOS numbers a directory's entries in 16 bits: no directory it wrote
// holds more.
constexpr uint32_t kMaxDirectoryEntries = 65536;

// The medium and its file system, shared by every volume found on it.
struct Image {
  explicit Image(std::unique_ptr<MediaSource> m)
      : media(std::move(m)), fat(*media, platform::FatReadMode::Salvage) {}
  bool Damaged() const { return media->Damage() != nullptr; }

  std::unique_ptr<MediaSource> media;
  FatVolume fat;
};

// A volume file on the image. Where its chain breaks the readable part
// ends, as at the end of a short file, so that the set reader reports the
// first block that is not whole.
class ImageVolume : public VolumeBytes {
 public:
  ImageVolume(std::shared_ptr<Image> image, FatFile file)
      : image_(std::move(image)), file_(std::move(file)) {}
  uint64_t Size() const override { return file_.sizeBytes; }

  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override {
    got = 0;
    if (offset >= file_.soundBytes) return true;
    count = static_cast<size_t>(std::min<uint64_t>(count, file_.soundBytes - offset));
    while (got < count) {
      const auto at = static_cast<uint32_t>(offset + got);
      size_t done = 0;
      const std::span<uint8_t> out(buffer + got, count - got);
      platform::DamageMap ignored;
      const MediaStatus status = image_->Damaged()
                                     ? image_->fat.ReadFileWithDamage(file_, at, out, done, ignored)
                                     : image_->fat.ReadFile(file_, at, out, done);
      if (status != MediaStatus::Ok) {
        error = "cannot read byte " + std::to_string(at) +
                " from the disk image: " + std::string(platform::MediaStatusText(status));
        return false;
      }
      if (done == 0) break;
      got += done;
    }
    return true;
  }

  // Worked out once, by reading the sound part through.
  const platform::DamageMap* Damage() override {
    if (!image_->Damaged()) return nullptr;
    if (!damageKnown_) {
      damageKnown_ = true;
      std::vector<uint8_t> piece(kPieceBytes);
      for (uint32_t at = 0; at < file_.soundBytes;) {
        size_t done = 0;
        const size_t want = std::min<size_t>(piece.size(), file_.soundBytes - at);
        if (image_->fat.ReadFileWithDamage(file_, at, std::span(piece.data(), want), done,
                                           damage_) != MediaStatus::Ok ||
            done == 0) {
          break;  // Read says why when the set reader comes here
        }
        at += static_cast<uint32_t>(done);
      }
    }
    return &damage_;
  }

 private:
  static constexpr size_t kPieceBytes = 64 * 1024;
  std::shared_ptr<Image> image_;
  FatFile file_;
  bool damageKnown_ = false;
  platform::DamageMap damage_;
};

struct Pending {
  FatDirEntry entry;
  std::string prefix;  // "" or "DIR/SUB/"
  int depth = 0;
};

// The walk's bounds: each directory once, no deeper than the reader's
// limit, no more directory and file clusters than the disk has.
class ImageWalk {
 public:
  ImageWalk(std::string label, std::shared_ptr<Image> image)
      : label_(std::move(label)),
        image_(std::move(image)),
        walked_(size_t{image_->fat.Layout().clusterCount} + 2, false),
        budget_(image_->fat.Layout().clusterCount) {}

  void Directory(const Pending& here, std::deque<Pending>& pending, std::vector<FoundVolume>& out) {
    FatVolume& fat = image_->fat;
    FatDirectory dir;
    if (fat.OpenDirectory(here.entry, dir) != MediaStatus::Ok || dir.clusters.size() > budget_) {
      return;  // passed over: the volumes elsewhere are still found
    }
    budget_ -= dir.clusters.size();
    dir.slots = std::min(dir.slots, kMaxDirectoryEntries);
    FatDirEntry entry;
    uint32_t slot = 0;
    while (fat.NextEntry(dir, slot, entry) == MediaStatus::Ok) {
      if (entry.IsDirectory()) {
        const uint16_t first = entry.firstCluster;
        if (here.depth + 1 > FatVolume::kMaxWalkDepth) continue;
        if (first >= 2 && first < walked_.size()) {
          if (walked_[first]) continue;
          walked_[first] = true;
        }
        pending.push_back({entry, here.prefix + entry.name + "/", here.depth + 1});
        continue;
      }
      AddVolume(here, entry, out);
    }
  }

 private:
  void AddVolume(const Pending& here, const FatDirEntry& entry, std::vector<FoundVolume>& out) {
    FoundVolume v;
    if (!ParseVolumeName(entry.name, v.setName, v.number)) return;
    // The same entry met again (a directory that repeats itself) is one volume.
    if (!seen_.insert({entry.firstCluster, entry.size}).second) return;
    FatFile file;
    if (image_->fat.OpenFile(entry, file) != MediaStatus::Ok) return;
    if (file.ClusterCount() > budget_) return;
    budget_ -= file.ClusterCount();
    v.label = label_ + ":" + here.prefix + entry.name;
    v.data = std::make_shared<ImageVolume>(image_, std::move(file));
    out.push_back(std::move(v));
  }

  std::string label_;
  std::shared_ptr<Image> image_;
  std::vector<bool> walked_;
  uint64_t budget_ = 0;
  std::set<std::pair<uint16_t, uint32_t>> seen_;
};

}  // namespace

std::unique_ptr<MediaSource> OpenImageBytes(std::vector<uint8_t> bytes,
                                            const std::optional<std::string>& mapText,
                                            ImageFailure& failure, std::string& error) {
  auto file = std::make_unique<platform::MemoryMediaSource>(std::move(bytes));
  std::unique_ptr<MediaSource> media;
  platform::ImageError decoding;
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
  auto image = std::make_shared<Image>(std::move(media));
  FatDirEntry root;
  const MediaStatus status = image->fat.Lookup("", root);
  if (status != MediaStatus::Ok) {
    error = "cannot read its root directory: " + std::string(platform::MediaStatusText(status));
    return false;
  }
  ImageWalk walk(label, image);
  std::deque<Pending> pending{{root, "", 0}};
  while (!pending.empty()) {
    const Pending here = std::move(pending.front());
    pending.pop_front();
    walk.Directory(here, pending, out);
  }
  return true;
}

}  // namespace dvx::web
