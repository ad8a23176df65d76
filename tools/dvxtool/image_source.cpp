#include "tools/dvxtool/image_source.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/media/disk_image.h"
#include "platform/media/fat_volume.h"
#include "platform/media/image_kind.h"
#include "platform/text/cp437.h"
#include "platform/text/printable.h"

namespace dvx::tool {
namespace {

using platform::FatDirectory;
using platform::FatDirEntry;
using platform::FatFile;
using platform::FatLayout;
using platform::FatVolume;
using platform::MediaSource;
using platform::MediaStatus;

// The most entries examined in one directory: DOS numbers a directory's
// entries in 16 bits, so no directory it wrote holds more.
constexpr uint32_t kMaxDirectoryEntries = 65536;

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
  std::string text;
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += platform::Cp437ToUtf8(byte);
    }
  }
  return platform::PrintableText(text);
}

// The medium and its file system, shared by the source and every volume
// found on it. Read as a salvage reads: on a medium that records its damage
// the FAT comes from whichever copy holds each sector good, and a damaged
// directory sector is passed over (FatVolume::LostEntries).
struct Image {
  Image(std::string l, std::unique_ptr<MediaSource> m, std::string map)
      : label(std::move(l)),
        mapfile(std::move(map)),
        media(std::move(m)),
        fat(*media, platform::FatReadMode::Salvage) {}
  bool Damaged() const { return media->Damage() != nullptr; }
  ImageFacts Facts() const {
    ImageFacts facts;
    facts.label = label;
    facts.mapfile = mapfile;
    if (const platform::DamageMap* damage = media->Damage()) {
      facts.unreadableBytes = damage->Bytes(platform::SectorState::Unreadable);
      facts.suspectBytes = damage->Bytes(platform::SectorState::Suspect);
    }
    facts.lostDirectorySectors = fat.LostEntries().size();
    facts.lostFatSectors = fat.LostFatSectors();
    return facts;
  }

  std::string label;
  std::string mapfile;
  std::unique_ptr<MediaSource> media;
  FatVolume fat;
};

// The volume files found on an image, by their chains. A chain is walked
// once, to its end, and every entry that starts on it shares its cluster
// list; an entry that names a volume already found, on the same chain and
// with the same size, is that volume again and is not listed twice. So a
// directory of thousands of copies of one entry costs one list and one
// volume, however many copies there are. The lists together may hold no
// more clusters than the disk has (chains of sound files never share a
// cluster); an entry whose chain would pass that is not opened.
class VolumeChains {
 public:
  explicit VolumeChains(uint64_t clusterBudget) : budget_(clusterBudget) {}

  enum class Found { New, Again, OverBudget };

  Found Open(FatVolume& fat, const FatDirEntry& entry, const FoundVolume& v, FatFile& out,
             MediaStatus& status) {
    status = MediaStatus::Ok;
    if (!seen_.insert({entry.firstCluster, v.setName, v.number, entry.size}).second) {
      return Found::Again;
    }
    auto it = chains_.find(entry.firstCluster);
    if (it != chains_.end()) {
      out = fat.SameChain(it->second, entry.size);
      return Found::New;
    }
    FatFile walked;
    status = fat.OpenFile(entry, walked, platform::ChainWalk::Whole);
    if (status != MediaStatus::Ok) return Found::New;
    if (walked.ClusterCount() > budget_) return Found::OverBudget;
    budget_ -= walked.ClusterCount();
    out = walked;
    chains_.emplace(entry.firstCluster, std::move(walked));
    return Found::New;
  }

 private:
  uint64_t budget_ = 0;
  std::map<uint16_t, FatFile> chains_;
  std::set<std::tuple<uint16_t, std::string, unsigned, uint32_t>> seen_;
};

// A volume file inside an image, read through its cluster chain on demand.
// Where the chain breaks (it loops, leaves the disk or ends early) the
// readable part of the volume ends: reads stop there as at the end of a
// short file, so that every block before the break is still read and the
// set reader reports the first one that is not whole. On a medium that
// records its damage the bytes of damaged sectors are given as a salvage
// reads them (unreadable ones as zeros, suspect ones as read) and Damage()
// says which they are; on any other medium an unreadable sector is an error.
class ImageVolume : public VolumeData {
 public:
  ImageVolume(std::shared_ptr<Image> image, FatFile file)
      : image_(std::move(image)), file_(std::move(file)) {}
  uint64_t Size() const override { return file_.sizeBytes; }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override {
    got = 0;
    if (offset >= file_.sizeBytes) return true;
    count = static_cast<size_t>(std::min<uint64_t>(count, file_.sizeBytes - offset));
    platform::DamageMap ignored;
    while (got < count) {
      const uint64_t at = offset + got;
      if (at >= file_.soundBytes) break;
      size_t done = 0;
      const std::span<uint8_t> out(buffer + got, count - got);
      MediaStatus status =
          image_->Damaged()
              ? image_->fat.ReadFileWithDamage(file_, static_cast<uint32_t>(at), out, done, ignored)
              : image_->fat.ReadFile(file_, static_cast<uint32_t>(at), out, done);
      if (status != MediaStatus::Ok) {
        error = "cannot read byte " + std::to_string(at) +
                " from the disk image: " + StatusWords(status);
        return false;
      }
      if (done == 0) break;
      got += done;
    }
    return true;
  }

  // Worked out once, by reading the volume's sound part through: the damage
  // of the sectors its clusters lie on, in the volume's own offsets.
  const platform::DamageMap* Damage() override {
    if (!image_->Damaged()) return nullptr;
    if (!damageKnown_) {
      damageKnown_ = true;
      std::vector<uint8_t> piece(kDamagePieceBytes);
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

  std::optional<ImageFacts> OnImage() const override { return image_->Facts(); }

 private:
  static constexpr size_t kDamagePieceBytes = 64 * 1024;
  std::shared_ptr<Image> image_;
  FatFile file_;
  bool damageKnown_ = false;
  platform::DamageMap damage_;
};

class ImageSource : public Source {
 public:
  ImageSource(std::string label, std::unique_ptr<MediaSource> media, std::string mapfile)
      : label_(label),
        image_(std::make_shared<Image>(label, std::move(media), std::move(mapfile))) {}

  // Walks the directories breadth first, as DOS lists them. A subdirectory
  // that cannot be read is passed over, so that the volumes elsewhere on a
  // damaged disk are still found; the walk never visits a directory twice,
  // never goes deeper than the reader's limit, and never reads more
  // directory clusters than the disk has.
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    FatVolume& fat = image_->fat;
    FatDirEntry root;
    MediaStatus status = fat.Lookup("", root);
    if (status != MediaStatus::Ok) {
      error = label_ + ": cannot read the disk image: " + StatusWords(status);
      return false;
    }
    struct Pending {
      FatDirEntry entry;
      std::string prefix;  // "" or "DIR/SUB/", as shown
      int depth = 0;
    };
    std::deque<Pending> pending{{root, "", 0}};
    std::vector<bool> walked(size_t{fat.Layout().clusterCount} + 2, false);
    uint64_t clusterBudget = fat.Layout().clusterCount;
    VolumeChains chains(fat.Layout().clusterCount);
    std::vector<std::string> unreadable;
    const size_t before = out.size();
    while (!pending.empty()) {
      Pending here = std::move(pending.front());
      pending.pop_front();
      FatDirectory dir;
      status = fat.OpenDirectory(here.entry, dir);
      if (status == MediaStatus::Ok && dir.clusters.size() > clusterBudget) {
        status = MediaStatus::UnknownMedia;
      }
      if (status != MediaStatus::Ok) {
        if (here.entry.isRoot) {
          error = label_ + ": cannot read the root directory: " + StatusWords(status);
          return false;
        }
        unreadable.push_back(here.prefix);
        continue;
      }
      clusterBudget -= dir.clusters.size();
      if (dir.slots > kMaxDirectoryEntries) {
        dir.slots = kMaxDirectoryEntries;
        unreadable.push_back(here.prefix);
      }
      FatDirEntry entry;
      uint32_t slot = 0;
      while ((status = fat.NextEntry(dir, slot, entry)) == MediaStatus::Ok) {
        if (entry.IsDirectory()) {
          const uint16_t first = entry.firstCluster;
          if (here.depth + 1 > FatVolume::kMaxWalkDepth) continue;
          if (first >= 2 && first < walked.size()) {
            if (walked[first]) continue;
            walked[first] = true;
          }
          pending.push_back({entry, here.prefix + Shown(entry.name) + "/", here.depth + 1});
          continue;
        }
        FoundVolume v;
        if (!ParseVolumeName(entry.name, v.setName, v.number)) continue;
        FatFile file;
        const VolumeChains::Found found = chains.Open(fat, entry, v, file, status);
        if (status != MediaStatus::Ok) {
          error = label_ + ": cannot open " + here.prefix + entry.name + ": " + StatusWords(status);
          return false;
        }
        if (found == VolumeChains::Found::Again) continue;
        if (found == VolumeChains::Found::OverBudget) {
          unreadable.push_back(here.prefix);
          continue;
        }
        v.label = label_ + ":" + here.prefix + entry.name;
        v.data = std::make_shared<ImageVolume>(image_, std::move(file));
        out.push_back(std::move(v));
      }
      if (status != MediaStatus::NoMoreFiles) unreadable.push_back(here.prefix);
    }
    for (size_t i = 0; i < fat.LostEntries().size() && out.size() == before; ++i) {
      unreadable.push_back(LostPlace(fat.LostEntries()[i]));
    }
    if (out.size() == before && !unreadable.empty()) {
      std::string list;
      for (size_t i = 0; i < unreadable.size() && i < 3; ++i) {
        list += (i == 0 ? "" : ", ") + (unreadable[i].empty() ? "/" : unreadable[i]);
      }
      if (unreadable.size() > 3) list += " and " + std::to_string(unreadable.size() - 3) + " more";
      // Said in place of a volume: the set may be read without this disk.
      FoundVolume hidden;
      hidden.label = label_;
      hidden.hiddenBy =
          label_ + ": no archive volumes found, and some directories could not be read: " + list;
      out.push_back(std::move(hidden));
    }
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
