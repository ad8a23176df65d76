// The volume files of sets on a FAT disk image, found and read as a salvage
// reads: on a medium that records its damage the FAT comes from whichever
// copy holds each sector good, a damaged directory sector is passed over
// (FatVolume::LostEntries says where), unreadable bytes come as zeros and
// each volume says which of its bytes they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/damage_map.h"
#include "platform/media/fat_volume.h"
#include "platform/media/media_source.h"

namespace dvx {

// A medium and its file system, shared by every volume found on it.
class VolumeDisk {
 public:
  explicit VolumeDisk(std::unique_ptr<platform::MediaSource> media)
      : media_(std::move(media)), fat_(*media_, platform::FatReadMode::Salvage) {}
  VolumeDisk(const VolumeDisk&) = delete;
  VolumeDisk& operator=(const VolumeDisk&) = delete;

  platform::FatVolume& Fat() { return fat_; }
  const platform::FatVolume& Fat() const { return fat_; }
  // The damage the medium records; null when it records none.
  const platform::DamageMap* Damage() const { return media_->Damage(); }

 private:
  std::unique_ptr<platform::MediaSource> media_;
  platform::FatVolume fat_;
};

// A volume file found on the disk.
struct DiskVolumeFile {
  std::string setName;    // upper case
  unsigned number = 0;    // 1 to 99
  std::string directory;  // "" or "DIR/SUB/", the names as the disk holds them
  std::string name;       // NAME.Vnn as the disk holds it
  platform::FatFile file;
};

struct DiskVolumeScan {
  bool rootFound = false;  // the file system was found and its root looked up
  std::vector<DiskVolumeFile> volumes;
  // Directories passed over ("" for the root's own overflow, else
  // "DIR/SUB/"): unreadable, larger than the walk allows, or holding a
  // volume whose chain would pass the disk's clusters.
  std::vector<std::string> passedOver;
  // When an entry named like a volume cannot be opened: its place, and the
  // status (Ok otherwise).
  std::string failedEntry;
  platform::MediaStatus entryStatus = platform::MediaStatus::Ok;
};

// Walks the directories breadth first, as DOS lists them, and collects the
// files named like volumes. Bounded whatever the disk holds: no directory is
// visited twice or deeper than the reader's limit, at most 65,536 entries
// are examined per directory, and the directories and volume chains
// together may hold no more clusters than the disk has. Entries that start
// on one chain share one cluster list, and an entry that names a volume
// already found (same chain, name and size) is that volume again: a
// directory of thousands of copies costs one list and one volume. Gives the
// root directory's status: anything but Ok means nothing was found; a
// volume that cannot be opened ends the walk with `entryStatus`.
platform::MediaStatus ScanDiskVolumes(VolumeDisk& disk, DiskVolumeScan& scan);

// Reads a volume file on the disk through its cluster chain. Where the
// chain breaks (it loops, leaves the disk or ends early) the readable part
// ends: reads stop there as at the end of a short file, so that every block
// before the break is still read and the set reader reports the first one
// that is not whole. On a medium that records its damage, the bytes of
// damaged sectors are given as a salvage reads them (unreadable ones as
// zeros, suspect ones as read); on any other an unreadable sector fails.
class DiskVolumeReader {
 public:
  DiskVolumeReader(std::shared_ptr<VolumeDisk> disk, platform::FatFile file)
      : disk_(std::move(disk)), file_(std::move(file)) {}

  uint64_t Size() const { return file_.sizeBytes; }
  // Up to `count` bytes from `offset` into `buffer`; `got` is 0 at the end.
  // On a failure, `failedAt` is the byte that could not be read.
  platform::MediaStatus Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                             uint64_t& failedAt);
  // The damage of the sectors the volume lies on, in its own offsets; null
  // when the medium records none. Worked out once, by reading it through.
  const platform::DamageMap* Damage();
  const VolumeDisk& Disk() const { return *disk_; }

 private:
  static constexpr size_t kPieceBytes = 64 * 1024;
  std::shared_ptr<VolumeDisk> disk_;
  platform::FatFile file_;
  bool damageKnown_ = false;
  platform::DamageMap damage_;
};

}  // namespace dvx
