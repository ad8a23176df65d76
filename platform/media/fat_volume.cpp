#include "platform/media/fat_volume.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include "platform/text/ascii.h"
#include "platform/text/dos_names.h"
#include "platform/text/little_endian.h"

namespace dvx::platform {

namespace {

// Every mount gets its own number, across all volumes, so that something
// found on one medium is never taken for something of another.
std::atomic<uint64_t> lastGeneration{0};

// The 8.3 name of a directory entry as "NAME.EXT".
std::string EntryName(const uint8_t* raw) {
  std::string name(reinterpret_cast<const char*>(raw + kFatEntryName), 8);
  if (static_cast<uint8_t>(name[0]) == kFatEntryNameE5)
    name[0] = static_cast<char>(kFatEntryDeleted);
  std::string ext(reinterpret_cast<const char*>(raw + kFatEntryName + 8), 3);
  name.erase(name.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  if (!ext.empty()) name += "." + ext;
  return name;
}

}  // namespace

MediaStatus FatVolume::Mount() {
  if (mounted_) return MediaStatus::Ok;
  FatLayout layout;
  MediaStatus status = LocateFatVolume(*source_, layout);
  if (status != MediaStatus::Ok) return status;

  // Only the part of the first FAT that describes clusters is read; the
  // parameter block check made sure it lies inside the FAT and the volume.
  const uint32_t entries = layout.clusterCount + 2;
  const size_t fatBytes = layout.type == FatType::Fat12 ? (entries * 3 + 1) / 2 : entries * 2;
  std::vector<uint8_t> fat(fatBytes + 2, 0);
  lost_.clear();
  lostSectors_.clear();
  status = ReadFat(layout, std::span<uint8_t>(fat.data(), fatBytes));
  if (status != MediaStatus::Ok) return status;

  layout_ = layout;
  fat_ = std::move(fat);
  mounted_ = true;
  generation_ = ++lastGeneration;
  sectorValid_ = false;
  uint32_t free = 0;
  for (uint32_t c = 2; c < entries; ++c)
    if (FatValue(c) == 0) ++free;
  freeClusters_ = static_cast<uint16_t>(free);
  return MediaStatus::Ok;
}

void FatVolume::Forget() {
  mounted_ = false;
  fat_.clear();
  fatSectorLost_.clear();
  lostFatSectors_ = 0;
  lost_.clear();
  lostSectors_.clear();
  sectorValid_ = false;
  freeClusters_ = 0;
  // A new generation even before the next mount: nothing found so far
  // matches it.
  generation_ = ++lastGeneration;
  source_->Release();
}

uint32_t FatVolume::FatValue(uint32_t cluster) const {
  if (layout_.type == FatType::Fat16) return GetLe16(&fat_[size_t{cluster} * 2]);
  uint32_t pair = GetLe16(&fat_[cluster + cluster / 2]);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

// Follows a chain from `first`, collecting at most `limit` clusters. Broken
// when it reaches a cluster that is no data cluster (free, reserved, bad or
// beyond the disk) or one it has passed before; every step takes a new
// cluster, so the walk ends within the cluster count.
FatVolume::ChainEnd FatVolume::WalkChain(uint32_t first, size_t limit,
                                         std::vector<uint16_t>& out) const {
  out.clear();
  const uint32_t last = layout_.clusterCount + 1;
  const uint32_t endMark = layout_.type == FatType::Fat12 ? 0xFF8 : 0xFFF8;
  std::vector<bool> passed(size_t{last} + 1, false);
  uint32_t cluster = first;
  while (true) {
    if (cluster < 2 || cluster > last || passed[cluster]) return ChainEnd::Broken;
    passed[cluster] = true;
    out.push_back(static_cast<uint16_t>(cluster));
    if (out.size() >= limit) return ChainEnd::Limit;
    if (FatValueLost(cluster)) return ChainEnd::Broken;
    uint32_t next = FatValue(cluster);
    if (next >= endMark) return ChainEnd::EndMark;
    cluster = next;
  }
}

MediaStatus FatVolume::Space(FatSpace& out) {
  out = FatSpace{};
  MediaStatus status = Mount();
  if (status != MediaStatus::Ok) return status;
  out.sectorsPerCluster = layout_.sectorsPerCluster;
  out.freeClusters = freeClusters_;
  out.bytesPerSector = layout_.bytesPerSector;
  out.totalClusters = static_cast<uint16_t>(layout_.clusterCount);
  return MediaStatus::Ok;
}

MediaStatus FatVolume::RootDirectory(FatDirectory& out) {
  MediaStatus status = Mount();
  if (status != MediaStatus::Ok) return status;
  out = FatDirectory{};
  out.slots = layout_.rootEntries;
  out.generation = generation_;
  return MediaStatus::Ok;
}

// The 32 bytes of entry `slot`, read a sector at a time.
MediaStatus FatVolume::ReadSlot(const FatDirectory& dir, uint32_t slot, const uint8_t*& raw) {
  const uint32_t bps = layout_.bytesPerSector;
  uint64_t offset;
  if (dir.firstCluster == 0) {
    offset = layout_.SectorOffset(layout_.rootSector) + uint64_t{slot} * kFatEntryBytes;
  } else {
    const uint64_t at = uint64_t{slot} * kFatEntryBytes;
    offset = layout_.ClusterOffset(dir.clusters[at / layout_.ClusterBytes()]) +
             at % layout_.ClusterBytes();
  }
  const uint64_t within = (offset - layout_.volumeOffset) % bps;
  const uint64_t sectorStart = offset - within;
  raw = nullptr;
  if (const DamageMap* damage = SalvageDamage(); damage != nullptr) {
    const SectorState state = damage->Worst(sectorStart, sectorStart + bps);
    if (state != SectorState::Good) {
      // Passed over (raw stays null), and noted once.
      if (lostSectors_.insert(sectorStart).second) {
        const uint32_t perSector = bps / kFatEntryBytes;
        lost_.push_back({dir.firstCluster, slot / perSector * perSector, perSector, state});
      }
      return MediaStatus::Ok;
    }
  }
  if (!sectorValid_ || sectorOffset_ != sectorStart) {
    sector_.resize(bps);
    sectorValid_ = false;
    MediaStatus status = source_->ReadAt(sectorStart, sector_);
    if (status != MediaStatus::Ok) return status;
    sectorOffset_ = sectorStart;
    sectorValid_ = true;
  }
  raw = sector_.data() + within;
  return MediaStatus::Ok;
}

MediaStatus FatVolume::NextEntry(const FatDirectory& dir, uint32_t& slot, FatDirEntry& out) {
  MediaStatus status = Mount();
  if (status != MediaStatus::Ok) return status;
  if (Stale(dir.generation)) return MediaStatus::Changed;
  const uint32_t slots = std::min<uint64_t>(
      dir.slots, dir.firstCluster == 0
                     ? layout_.rootEntries
                     : uint64_t{dir.clusters.size()} * layout_.ClusterBytes() / kFatEntryBytes);
  const uint32_t perSector = layout_.bytesPerSector / kFatEntryBytes;
  while (slot < slots) {
    const uint8_t* raw = nullptr;
    status = ReadSlot(dir, slot, raw);
    if (status != MediaStatus::Ok) return status;
    if (raw == nullptr) {  // a damaged sector passed over by a salvage read
      slot = (slot / perSector + 1) * perSector;
      continue;
    }
    if (raw[0] == kFatEntryUnused) {  // no entry was ever made from here on
      slot = slots;
      break;
    }
    const uint32_t here = slot++;
    const uint8_t attribute = raw[kFatEntryAttribute];
    // Deleted, a long-name piece or the label (both carry the label bit), "." or "..".
    if (raw[0] == kFatEntryDeleted || (attribute & kAttrVolumeLabel) != 0 || raw[0] == '.')
      continue;
    out = FatDirEntry{};
    out.name = EntryName(raw);
    out.attribute = attribute;
    out.time = GetLe16(raw + kFatEntryTime);
    out.date = GetLe16(raw + kFatEntryDate);
    out.size = (attribute & kAttrDirectory) != 0 ? 0 : GetLe32(raw + kFatEntrySize);
    out.firstCluster = GetLe16(raw + kFatEntryFirstCluster);
    out.slot = here;
    out.generation = generation_;
    return MediaStatus::Ok;
  }
  return MediaStatus::NoMoreFiles;
}

MediaStatus FatVolume::VolumeLabel(std::string& out) {
  out.clear();
  FatDirectory root;
  MediaStatus status = RootDirectory(root);
  for (uint32_t slot = 0; status == MediaStatus::Ok && slot < root.slots; ++slot) {
    const uint8_t* raw = nullptr;
    status = ReadSlot(root, slot, raw);
    if (status != MediaStatus::Ok) break;
    if (raw == nullptr) continue;  // a damaged sector passed over by a salvage read
    if (raw[0] == kFatEntryUnused) break;
    const uint8_t attribute = raw[kFatEntryAttribute];
    if (raw[0] == kFatEntryDeleted || (attribute & kAttrAll) == kAttrLongName ||
        (attribute & kAttrVolumeLabel) == 0)
      continue;
    out.assign(reinterpret_cast<const char*>(raw + kFatEntryName), kFatEntryNameBytes);
    if (static_cast<uint8_t>(out[0]) == kFatEntryNameE5)
      out[0] = static_cast<char>(kFatEntryDeleted);
    out.erase(out.find_last_not_of(' ') + 1);
    break;
  }
  return status;
}

MediaStatus FatVolume::Lookup(std::string_view path, FatDirEntry& out) {
  FatDirectory dir;
  MediaStatus status = RootDirectory(dir);
  if (status != MediaStatus::Ok) return status;
  const std::vector<std::string_view> names = DosPathNames(path);
  if (names.empty()) {
    out = FatDirEntry{};
    out.attribute = kAttrDirectory;
    out.generation = generation_;
    out.isRoot = true;
    return MediaStatus::Ok;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const bool lastName = i + 1 == names.size();
    FatDirEntry entry;
    uint32_t slot = 0;
    while ((status = NextEntry(dir, slot, entry)) == MediaStatus::Ok) {
      if (SameUpperAscii(entry.name, names[i])) break;
    }
    if (status == MediaStatus::NoMoreFiles)
      return lastName ? MediaStatus::FileNotFound : MediaStatus::PathNotFound;
    if (status != MediaStatus::Ok) return status;
    if (lastName) {
      out = entry;
      return MediaStatus::Ok;
    }
    if (!entry.IsDirectory()) return MediaStatus::PathNotFound;
    status = OpenDirectory(entry, dir);
    if (status != MediaStatus::Ok) return status;
  }
  return MediaStatus::FileNotFound;  // not reached: the last name returns above
}

MediaStatus FatVolume::OpenDirectory(std::string_view path, FatDirectory& out) {
  FatDirEntry entry;
  MediaStatus status = Lookup(path, entry);
  if (status == MediaStatus::FileNotFound) return MediaStatus::PathNotFound;
  if (status != MediaStatus::Ok) return status;
  return OpenDirectory(entry, out);
}

MediaStatus FatVolume::OpenDirectory(const FatDirEntry& entry, FatDirectory& out) {
  MediaStatus status = Mount();
  if (status != MediaStatus::Ok) return status;
  if (Stale(entry.generation)) return MediaStatus::Changed;
  if (!entry.IsDirectory()) return MediaStatus::PathNotFound;
  // Only the root lives outside the clusters; a directory entry without a
  // cluster makes no sense (the ".." entries that have none are skipped).
  if (entry.isRoot) return RootDirectory(out);
  if (entry.firstCluster == 0) return MediaStatus::UnknownMedia;
  FatDirectory dir;
  if (WalkChain(entry.firstCluster, SIZE_MAX, dir.clusters) != ChainEnd::EndMark)
    return MediaStatus::UnknownMedia;
  dir.firstCluster = entry.firstCluster;
  dir.slots = static_cast<uint32_t>(dir.clusters.size() * layout_.ClusterBytes() / kFatEntryBytes);
  dir.generation = generation_;
  out = std::move(dir);
  return MediaStatus::Ok;
}

MediaStatus FatVolume::OpenFile(std::string_view path, FatFile& out) {
  FatDirEntry entry;
  MediaStatus status = Lookup(path, entry);
  if (status != MediaStatus::Ok) return status;
  return OpenFile(entry, out);
}

MediaStatus FatVolume::OpenFile(const FatDirEntry& entry, FatFile& out, ChainWalk walk) {
  MediaStatus status = Mount();
  if (status != MediaStatus::Ok) return status;
  if (Stale(entry.generation)) return MediaStatus::Changed;
  if (entry.IsDirectory()) return MediaStatus::AccessDenied;
  FatFile file;
  file.firstCluster = entry.firstCluster;
  file.generation = generation_;
  file.wholeChain = walk == ChainWalk::Whole;
  const uint32_t clusterBytes = layout_.ClusterBytes();
  const size_t needed = walk == ChainWalk::Whole
                            ? SIZE_MAX
                            : (uint64_t{entry.size} + clusterBytes - 1) / clusterBytes;
  if (needed > 0 && entry.firstCluster != 0) {
    auto clusters = std::make_shared<std::vector<uint16_t>>();
    WalkChain(entry.firstCluster, needed, *clusters);
    file.clusters = std::move(clusters);
  }
  out = SameChain(file, entry.size);
  return MediaStatus::Ok;
}

FatFile FatVolume::SameChain(const FatFile& walked, uint32_t sizeBytes) const {
  FatFile file = walked;
  file.sizeBytes = sizeBytes;
  file.soundBytes = static_cast<uint32_t>(
      std::min<uint64_t>(sizeBytes, uint64_t{file.ClusterCount()} * layout_.ClusterBytes()));
  return file;
}

MediaStatus FatVolume::ReadFile(const FatFile& file, uint32_t offset, std::span<uint8_t> out,
                                size_t& done) {
  return ReadRuns(file, offset, out, done, nullptr);
}

// Reads neighbouring clusters in one go; with `fileDamage`, as a salvage
// reads, marking the damage met in the file's offsets.
MediaStatus FatVolume::ReadRuns(const FatFile& file, uint32_t offset, std::span<uint8_t> out,
                                size_t& done, DamageMap* fileDamage) {
  done = 0;
  MediaStatus status = Mount();
  if (status != MediaStatus::Ok) return status;
  if (Stale(file.generation)) return MediaStatus::Changed;
  if (offset >= file.sizeBytes || out.empty()) return MediaStatus::Ok;
  const uint32_t clusterBytes = layout_.ClusterBytes();
  const std::vector<uint16_t> none;
  const std::vector<uint16_t>& clusters = file.clusters ? *file.clusters : none;
  const uint64_t sound =
      std::min<uint64_t>(file.soundBytes, uint64_t{clusters.size()} * clusterBytes);
  if (offset >= sound) return MediaStatus::DataError;
  const size_t want = std::min<uint64_t>(out.size(), sound - offset);
  size_t got = 0;
  uint64_t pos = offset;
  while (got < want) {
    const size_t index = pos / clusterBytes;
    const uint32_t within = pos % clusterBytes;
    size_t run = 1;
    while (uint64_t{run} * clusterBytes - within < want - got && index + run < clusters.size() &&
           clusters[index + run] == clusters[index] + run) {
      ++run;
    }
    const size_t count = std::min<uint64_t>(want - got, uint64_t{run} * clusterBytes - within);
    const uint64_t at = layout_.ClusterOffset(clusters[index]) + within;
    if (fileDamage == nullptr) {
      status = source_->ReadAt(at, out.subspan(got, count));
    } else {
      status = source_->ReadWithDamage(at, out.subspan(got, count));
      if (status == MediaStatus::Ok) MarkFileDamage(at, count, pos, *fileDamage);
    }
    if (status != MediaStatus::Ok) return status;
    got += count;
    pos += count;
  }
  done = got;
  return MediaStatus::Ok;
}

MediaStatus FatVolume::ReadWholeFile(const FatDirEntry& entry, std::vector<uint8_t>& out) {
  out.clear();
  FatFile file;
  MediaStatus status = OpenFile(entry, file);
  if (status != MediaStatus::Ok) return status;
  if (file.soundBytes < file.sizeBytes) return MediaStatus::DataError;
  std::vector<uint8_t> bytes(file.sizeBytes);
  size_t done = 0;
  status = ReadFile(file, 0, bytes, done);
  if (status != MediaStatus::Ok) return status;
  if (done != bytes.size()) return MediaStatus::DataError;
  out = std::move(bytes);
  return MediaStatus::Ok;
}

MediaStatus FatVolume::ListAllFiles(std::vector<FatFoundFile>& out) {
  out.clear();
  struct Pending {
    FatDirEntry entry;
    std::string prefix;
    int depth = 0;
  };
  FatDirEntry root;
  MediaStatus status = Lookup("", root);
  if (status != MediaStatus::Ok) return status;
  std::deque<Pending> pending{{root, "", 0}};
  std::vector<bool> walked(size_t{layout_.clusterCount} + 2, false);
  // Directories whose chains share clusters make no sense; the budget keeps
  // the walk within one pass over the disk all the same.
  uint64_t clusterBudget = layout_.clusterCount;
  while (!pending.empty()) {
    Pending here = std::move(pending.front());
    pending.pop_front();
    FatDirectory dir;
    status = OpenDirectory(here.entry, dir);
    if (status != MediaStatus::Ok) return status;
    if (dir.clusters.size() > clusterBudget) return MediaStatus::UnknownMedia;
    clusterBudget -= dir.clusters.size();
    FatDirEntry entry;
    uint32_t slot = 0;
    while ((status = NextEntry(dir, slot, entry)) == MediaStatus::Ok) {
      std::string path = here.prefix + entry.name;
      if (!entry.IsDirectory()) {
        out.push_back({std::move(path), entry});
        continue;
      }
      const uint16_t first = entry.firstCluster;
      if (here.depth + 1 > kMaxWalkDepth) continue;
      if (first >= 2 && first < walked.size()) {
        if (walked[first]) continue;
        walked[first] = true;
      }
      pending.push_back({entry, path + "\\", here.depth + 1});
    }
    if (status != MediaStatus::NoMoreFiles) return status;
  }
  return MediaStatus::Ok;
}

}  // namespace dvx::platform
