// A FAT12 or FAT16 volume read as DOS reads it, over a MediaSource: every PC
// floppy format (with a BIOS parameter block, or without one and told by its
// size and media byte), or the first FAT partition of an MBR disk image.
//
// Nothing on the medium is trusted. The boot sector's values are checked
// before anything else is read, every cluster chain is walked at most once
// around the disk, every read stays inside the volume, and every failure
// comes back as a MediaStatus:
//   NotReady      no medium, or it cannot be read at all;
//   DataError     an unreadable sector (the same call may be repeated), or a
//                 read past the sound part of a file whose chain is broken;
//   UnknownMedia  not a FAT disk, or a boot sector, FAT or directory that
//                 makes no sense (a directory whose chain loops or leaves the
//                 disk, a volume larger than the image, ...);
//   Changed       a directory, entry or file that was found before Forget().
// The medium is read lazily: the first request after construction or after
// Forget() reads the boot sector and the FAT afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/damage_map.h"
#include "platform/media/fat_layout.h"
#include "platform/media/media_source.h"

namespace dvx::platform {

enum class FatType : uint8_t { Fat12, Fat16 };

// Where the volume lies on its medium and how it is laid out; every value
// checked (see LocateFatVolume).
struct FatLayout {
  uint64_t volumeOffset = 0;  // bytes before the volume's boot sector (a partition's start)
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 0;
  uint16_t sectorsPerFat = 0;
  uint32_t totalSectors = 0;
  uint8_t mediaByte = 0;
  bool hasParameterBlock = true;  // false: recognised by image size and media byte
  // Derived:
  FatType type = FatType::Fat12;
  uint32_t rootSector = 0;    // first sector of the root directory
  uint32_t dataSector = 0;    // first sector of cluster 2
  uint32_t clusterCount = 0;  // data clusters, numbered 2 .. clusterCount + 1

  uint32_t ClusterBytes() const { return uint32_t{sectorsPerCluster} * bytesPerSector; }
  uint64_t SectorOffset(uint64_t sector) const { return volumeOffset + sector * bytesPerSector; }
  uint64_t ClusterOffset(uint32_t cluster) const {
    return SectorOffset(dataSector + uint64_t{cluster - 2} * sectorsPerCluster);
  }
};

// Checks the BIOS parameter block in `bootSector` (its first 512 bytes) of a
// volume that may take up to `volumeBytes` and fills `out`: bytes per sector a
// power of two from 512 to 4096, sectors per cluster a power of two and a
// cluster of at most 64 KiB, at least one reserved sector, one or two FATs
// each large enough for every cluster, a root directory, a media byte of F0
// or F8..FF, all sectors inside `volumeBytes`, and 1 to 65,524 clusters (the
// count decides FAT12 or FAT16, as DOS decides it). UnknownMedia otherwise.
MediaStatus ParseParameterBlock(std::span<const uint8_t> bootSector, uint64_t volumeOffset,
                                uint64_t volumeBytes, FatLayout& out);

// Finds the volume on a medium: a valid parameter block in sector 0; else, in
// an MBR partition table, the first FAT12/FAT16 partition (types 01, 04, 06,
// 0E), whose boot sector must then be valid; else one of the earliest floppy
// formats (160K, 180K, 320K, 360K), known by the medium's size and the media
// byte in the first FAT entry. UnknownMedia when
// none fits; NotReady or DataError when the medium cannot be read.
MediaStatus LocateFatVolume(MediaSource& source, FatLayout& out);

// A file or subdirectory as its directory entry gives it.
struct FatDirEntry {
  // "NAME.EXT" (no dot without an extension) as stored, blanks at the end of
  // name and extension removed: code page 437 bytes, upper case when DOS
  // wrote it. Outside input: it may hold any byte, even be empty.
  std::string name;
  uint8_t attribute = 0;
  uint16_t time = 0;  // DOS packed, local time
  uint16_t date = 0;
  uint32_t size = 0;  // 0 for a directory
  uint16_t firstCluster = 0;
  uint32_t slot = 0;  // the entry's position in its directory
  uint64_t generation = 0;
  bool isRoot = false;  // the entry Lookup makes for the root directory

  bool IsDirectory() const { return (attribute & kAttrDirectory) != 0; }
};

// An open directory: the root or a subdirectory whose cluster chain is sound.
struct FatDirectory {
  uint16_t firstCluster = 0;  // 0: the root
  std::vector<uint16_t> clusters;
  uint32_t slots = 0;  // 32-byte entries it can hold
  uint64_t generation = 0;
};

// An open file. Its chain was walked when it was opened: the bytes up to
// soundBytes can be read, and soundBytes < sizeBytes when the chain loops,
// leaves the disk, reaches a free or bad cluster or ends too early.
struct FatFile {
  uint32_t sizeBytes = 0;
  uint32_t soundBytes = 0;
  uint16_t firstCluster = 0;
  // The clusters walked, in order; files opened on one chain share the list
  // (see FatVolume::SameChain). Null for an empty file.
  std::shared_ptr<const std::vector<uint16_t>> clusters;
  bool wholeChain = false;  // walked to the chain's end, not only as far as sizeBytes needs
  uint64_t generation = 0;

  size_t ClusterCount() const { return clusters ? clusters->size() : 0; }
};

// How a volume reads what DOS reads: AsDos, exactly as DOS (dvx's drives);
// Salvage, for the tools, on a medium that records its damage: each FAT
// sector is taken from the first FAT copy that holds it good, and a
// damaged directory sector is passed over (its entries are not found, and
// LostEntries() says where they were).
enum class FatReadMode : uint8_t { AsDos, Salvage };

// How far OpenFile walks a file's chain: as far as its size needs (DOS), or
// to the chain's end, so that other entries on the same chain can share it.
enum class ChainWalk : uint8_t { AsNeeded, Whole };

// Directory entries a Salvage read could not see: a damaged sector of a
// directory (cluster 0: the root) holding slots [firstSlot, firstSlot + slots).
struct FatLostEntries {
  uint16_t directoryCluster = 0;
  uint32_t firstSlot = 0;
  uint32_t slots = 0;
  SectorState state = SectorState::Unreadable;

  friend bool operator==(const FatLostEntries&, const FatLostEntries&) = default;
};

// Drive space as DOS reports it for the disk.
struct FatSpace {
  uint16_t sectorsPerCluster = 0;
  uint16_t freeClusters = 0;
  uint16_t bytesPerSector = 0;
  uint16_t totalClusters = 0;
};

// A file found by ListAllFiles: its path from the root ("SUB\NAME.EXT").
struct FatFoundFile {
  std::string path;
  FatDirEntry entry;
};

class FatVolume {
 public:
  // The source must outlive the volume.
  explicit FatVolume(MediaSource& source, FatReadMode mode = FatReadMode::AsDos)
      : source_(&source), mode_(mode) {}

  // Reads the boot sector and the FAT unless that has been done since the
  // last Forget(). Every other call does this first.
  MediaStatus Mount();
  // The medium may have been changed: drop everything read from it and let
  // the source go. Directories, entries and files found before are Changed.
  void Forget();
  // Valid after a successful Mount().
  const FatLayout& Layout() const { return layout_; }

  MediaStatus Space(FatSpace& out);
  // The label from the root directory, blanks at the end removed; "" when
  // there is none.
  MediaStatus VolumeLabel(std::string& out);

  // Resolves a DOS path below the root (no drive letter): "\" and "/"
  // separate names, "." is skipped, ".." goes up (never above the root), each
  // name is matched case-blind against the 8.3 names. The root itself ("" or
  // "\") gives an entry marked isRoot, with an empty name, the directory
  // attribute and cluster 0. FileNotFound when the last name is missing,
  // PathNotFound when a name before it is missing or a file.
  MediaStatus Lookup(std::string_view path, FatDirEntry& out);

  // PathNotFound when the path or entry is not a directory.
  MediaStatus OpenDirectory(std::string_view path, FatDirectory& out);
  MediaStatus OpenDirectory(const FatDirEntry& entry, FatDirectory& out);
  // The next file or subdirectory at or after `slot`, in directory order, and
  // `slot` moved past it; NoMoreFiles at the end. Long-name entries, deleted
  // entries, the volume label, "." and ".." are skipped.
  MediaStatus NextEntry(const FatDirectory& dir, uint32_t& slot, FatDirEntry& out);

  // AccessDenied for a directory.
  MediaStatus OpenFile(std::string_view path, FatFile& out);
  MediaStatus OpenFile(const FatDirEntry& entry, FatFile& out,
                       ChainWalk walk = ChainWalk::AsNeeded);
  // A file of `sizeBytes` on the chain of `walked` (opened with
  // ChainWalk::Whole): the same cluster list, shared, not walked or copied
  // again, and its sound part worked out for the new size. This is how
  // many directory entries on one chain cost one cluster list.
  FatFile SameChain(const FatFile& walked, uint32_t sizeBytes) const;
  // Up to out.size() bytes from `offset`: fewer at the end of the file and
  // at the end of its sound part; DataError for a read that starts in the
  // broken part. `done` is 0 unless the status is Ok.
  MediaStatus ReadFile(const FatFile& file, uint32_t offset, std::span<uint8_t> out, size_t& done);
  // As ReadFile, but as a salvage reads (MediaSource::ReadWithDamage): the
  // bytes of damaged sectors are given (suspect ones as read, unreadable ones
  // as zeros) and their ranges marked in `fileDamage` in the file's own
  // offsets (from 0, whatever `offset` is), the clusters being anywhere on
  // the disk. A medium without a damage record reads as ReadFile.
  MediaStatus ReadFileWithDamage(const FatFile& file, uint32_t offset, std::span<uint8_t> out,
                                 size_t& done, DamageMap& fileDamage);

  // Every file of the volume: the root's in directory order, then those of
  // each subdirectory, breadth first. A directory met again (a directory
  // entry that points back up the tree) is walked once; directories nested
  // deeper than kMaxWalkDepth are not walked.
  static constexpr int kMaxWalkDepth = 32;
  MediaStatus ListAllFiles(std::vector<FatFoundFile>& out);
  // A whole file; DataError when its chain does not hold all its bytes.
  MediaStatus ReadWholeFile(const FatDirEntry& entry, std::vector<uint8_t>& out);
  // A whole file as a salvage reads it: `out` holds its sound part (all of
  // it unless the chain breaks), read through ReadFileWithDamage; the part
  // its chain does not hold, up to its size, is marked unreadable in
  // `fileDamage` too. Fails only where the medium fails.
  MediaStatus ReadWholeFileWithDamage(const FatDirEntry& entry, std::vector<uint8_t>& out,
                                      DamageMap& fileDamage);

  // Salvage reads: the directory sectors passed over since the last mount,
  // each once, in the order met; and how many sectors of the FAT no copy
  // holds good (the chains through them end there).
  const std::vector<FatLostEntries>& LostEntries() const { return lost_; }
  uint32_t LostFatSectors() const { return lostFatSectors_; }

 private:
  enum class ChainEnd { EndMark, Limit, Broken };
  MediaStatus RootDirectory(FatDirectory& out);
  MediaStatus ReadFat(const FatLayout& layout, std::span<uint8_t> out);
  uint32_t FatValue(uint32_t cluster) const;
  bool FatValueLost(uint32_t cluster) const;
  ChainEnd WalkChain(uint32_t first, size_t limit, std::vector<uint16_t>& out) const;
  const DamageMap* SalvageDamage() const;
  MediaStatus ReadSlot(const FatDirectory& dir, uint32_t slot, const uint8_t*& raw);
  MediaStatus ReadRuns(const FatFile& file, uint32_t offset, std::span<uint8_t> out, size_t& done,
                       DamageMap* fileDamage);
  void MarkFileDamage(uint64_t diskOffset, size_t count, uint64_t filePos,
                      DamageMap& fileDamage) const;
  bool Stale(uint64_t generation) const { return generation != generation_; }

  MediaSource* source_;
  FatReadMode mode_ = FatReadMode::AsDos;
  bool mounted_ = false;
  FatLayout layout_;
  std::vector<uint8_t> fat_;
  // Salvage reads: the FAT sectors no copy holds good, by their number in
  // the FAT; the directory sectors passed over.
  std::vector<bool> fatSectorLost_;
  uint32_t lostFatSectors_ = 0;
  std::vector<FatLostEntries> lost_;
  std::set<uint64_t> lostSectors_;
  uint16_t freeClusters_ = 0;
  uint64_t generation_ = 0;
  // One sector of directory data, by its offset on the medium.
  std::vector<uint8_t> sector_;
  uint64_t sectorOffset_ = 0;
  bool sectorValid_ = false;
};

}  // namespace dvx::platform
