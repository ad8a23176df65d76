// The FAT reader's salvage reads, for the tools: a FAT taken sector by
// sector from whichever copy holds it good, and files read with the damage
// their image records, mapped from the disk to the file.
#include <algorithm>

#include "platform/media/fat_volume.h"

namespace dvx::platform {

const DamageMap* FatVolume::SalvageDamage() const {
  if (mode_ != FatReadMode::Salvage) return nullptr;
  const DamageMap* damage = source_->Damage();
  return damage != nullptr && !damage->Empty() ? damage : nullptr;
}

// The FAT bytes that describe the clusters. DOS reads the first copy and
// fails on a bad sector there, and so does an AsDos volume. A salvage read
// takes each sector from the first copy that holds it good; a sector that no
// copy holds good stays zeros and is noted, so that a chain through it ends
// there rather than following whatever a damaged sector says.
MediaStatus FatVolume::ReadFat(const FatLayout& layout, std::span<uint8_t> out) {
  fatSectorLost_.clear();
  lostFatSectors_ = 0;
  const uint64_t first = layout.SectorOffset(layout.reservedSectors);
  const DamageMap* damage = SalvageDamage();
  if (damage == nullptr || damage->Worst(first, first + out.size()) == SectorState::Good) {
    return source_->ReadAt(first, out);
  }
  const uint32_t bps = layout.bytesPerSector;
  const uint64_t copyBytes = uint64_t{layout.sectorsPerFat} * bps;
  fatSectorLost_.assign((out.size() + bps - 1) / bps, false);
  for (size_t sector = 0; sector < fatSectorLost_.size(); ++sector) {
    const size_t at = sector * bps;
    const size_t count = std::min<size_t>(bps, out.size() - at);
    bool found = false;
    for (uint32_t copy = 0; copy < layout.fatCount && !found; ++copy) {
      const uint64_t offset = first + copy * copyBytes + at;
      if (damage->Worst(offset, offset + count) != SectorState::Good) continue;
      MediaStatus status = source_->ReadAt(offset, out.subspan(at, count));
      if (status != MediaStatus::Ok) return status;
      found = true;
    }
    if (!found) {
      fatSectorLost_[sector] = true;
      ++lostFatSectors_;
    }
  }
  return MediaStatus::Ok;
}

// True when the FAT entry of `cluster` lies (even in part) in a FAT sector
// no copy holds good.
bool FatVolume::FatValueLost(uint32_t cluster) const {
  if (lostFatSectors_ == 0) return false;
  const size_t first = layout_.type == FatType::Fat16 ? size_t{cluster} * 2 : cluster + cluster / 2;
  const uint32_t bps = layout_.bytesPerSector;
  for (size_t byte : {first, first + 1}) {
    const size_t sector = byte / bps;
    if (sector < fatSectorLost_.size() && fatSectorLost_[sector]) return true;
  }
  return false;
}

// Marks the damage of the disk bytes [diskOffset, diskOffset + count),
// which hold the file's bytes from filePos, in the file's offsets.
void FatVolume::MarkFileDamage(uint64_t diskOffset, size_t count, uint64_t filePos,
                               DamageMap& fileDamage) const {
  const DamageMap* damage = source_->Damage();
  if (damage == nullptr) return;
  for (SectorState state : {SectorState::Unreadable, SectorState::Suspect}) {
    for (const ByteRange& r : damage->Ranges(state, diskOffset, diskOffset + count)) {
      fileDamage.Mark(filePos + (r.begin - diskOffset), filePos + (r.end - diskOffset), state);
    }
  }
}

MediaStatus FatVolume::ReadFileWithDamage(const FatFile& file, uint32_t offset,
                                          std::span<uint8_t> out, size_t& done,
                                          DamageMap& fileDamage) {
  return ReadRuns(file, offset, out, done, &fileDamage);
}

MediaStatus FatVolume::ReadWholeFileWithDamage(const FatDirEntry& entry, std::vector<uint8_t>& out,
                                               DamageMap& fileDamage) {
  out.clear();
  FatFile file;
  MediaStatus status = OpenFile(entry, file);
  if (status != MediaStatus::Ok) return status;
  std::vector<uint8_t> bytes(file.soundBytes);
  size_t done = 0;
  status = ReadFileWithDamage(file, 0, bytes, done, fileDamage);
  if (status != MediaStatus::Ok) return status;
  bytes.resize(done);
  fileDamage.Mark(done, file.sizeBytes, SectorState::Unreadable);
  out = std::move(bytes);
  return MediaStatus::Ok;
}

}  // namespace dvx::platform
