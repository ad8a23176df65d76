// Finding a FAT volume on a medium and checking its boot sector.
#include <algorithm>
#include <array>
#include <optional>

#include "platform/media/fat_layout.h"
#include "platform/media/fat_volume.h"
#include "platform/media/floppy_formats.h"
#include "platform/text/little_endian.h"

namespace dvx::platform {

namespace {

constexpr uint32_t kMaxClusterBytes = 65536;

// The MBR partition table: four entries of 16 bytes.
constexpr size_t kPartitionTable = 446;
constexpr size_t kPartitionEntryBytes = 16;
constexpr size_t kPartitionStatus = 0;  // 00, or 80 for the active partition
constexpr size_t kPartitionType = 4;
constexpr size_t kPartitionFirstSector = 8;  // 32
constexpr size_t kPartitionSectors = 12;     // 32

bool PowerOfTwo(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Checks the raw values of `l` and works out the rest of the layout.
MediaStatus FinishLayout(uint64_t volumeBytes, FatLayout& l) {
  const uint32_t bps = l.bytesPerSector;
  if (!PowerOfTwo(bps) || bps < 512 || bps > 4096) return MediaStatus::UnknownMedia;
  if (!PowerOfTwo(l.sectorsPerCluster) || l.ClusterBytes() > kMaxClusterBytes)
    return MediaStatus::UnknownMedia;
  if (l.reservedSectors == 0 || l.fatCount < 1 || l.fatCount > 2) return MediaStatus::UnknownMedia;
  if (l.rootEntries == 0 || l.sectorsPerFat == 0 || l.totalSectors == 0)
    return MediaStatus::UnknownMedia;
  if (l.mediaByte != 0xF0 && l.mediaByte < 0xF8) return MediaStatus::UnknownMedia;
  if (uint64_t{l.totalSectors} * bps > volumeBytes) return MediaStatus::UnknownMedia;

  const uint32_t rootSectors = (uint32_t{l.rootEntries} * kFatEntryBytes + bps - 1) / bps;
  l.rootSector = l.reservedSectors + uint32_t{l.fatCount} * l.sectorsPerFat;
  l.dataSector = l.rootSector + rootSectors;
  if (l.dataSector >= l.totalSectors) return MediaStatus::UnknownMedia;
  l.clusterCount = (l.totalSectors - l.dataSector) / l.sectorsPerCluster;
  if (l.clusterCount == 0 || l.clusterCount > kMaxFat16Clusters) return MediaStatus::UnknownMedia;
  l.type = l.clusterCount <= kMaxFat12Clusters ? FatType::Fat12 : FatType::Fat16;

  const uint32_t entries = l.clusterCount + 2;
  const uint32_t fatBytes = l.type == FatType::Fat12 ? (entries * 3 + 1) / 2 : entries * 2;
  if (fatBytes > uint32_t{l.sectorsPerFat} * bps) return MediaStatus::UnknownMedia;
  return MediaStatus::Ok;
}

// The first FAT12/FAT16 partition of an MBR partition table in `sector`, as
// byte offset and length; false when the sector holds no such table.
bool FirstFatPartition(std::span<const uint8_t> sector, uint64_t& start, uint64_t& length) {
  if (GetLe16(&sector[kBootSignatureOffset]) != kBootSignature) return false;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t status = sector[kPartitionTable + i * kPartitionEntryBytes + kPartitionStatus];
    if (status != 0x00 && status != 0x80) return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t* e = &sector[kPartitionTable + i * kPartitionEntryBytes];
    const uint8_t type = e[kPartitionType];
    const uint32_t first = GetLe32(e + kPartitionFirstSector);
    const uint32_t count = GetLe32(e + kPartitionSectors);
    if ((type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E) && first != 0 &&
        count != 0) {
      start = uint64_t{first} * 512;
      length = uint64_t{count} * 512;
      return true;
    }
  }
  return false;
}

}  // namespace

MediaStatus ParseParameterBlock(std::span<const uint8_t> bootSector, uint64_t volumeOffset,
                                uint64_t volumeBytes, FatLayout& out) {
  if (bootSector.size() < kBootSectorBytes) return MediaStatus::UnknownMedia;
  const uint8_t* boot = bootSector.data();
  FatLayout l;
  l.volumeOffset = volumeOffset;
  l.bytesPerSector = GetLe16(boot + kBpbBytesPerSector);
  l.sectorsPerCluster = boot[kBpbSectorsPerCluster];
  l.reservedSectors = GetLe16(boot + kBpbReservedSectors);
  l.fatCount = boot[kBpbFatCount];
  l.rootEntries = GetLe16(boot + kBpbRootEntries);
  l.totalSectors = GetLe16(boot + kBpbTotalSectors16);
  if (l.totalSectors == 0) l.totalSectors = GetLe32(boot + kBpbTotalSectors32);
  l.mediaByte = boot[kBpbMediaByte];
  l.sectorsPerFat = GetLe16(boot + kBpbSectorsPerFat);
  l.hasParameterBlock = true;
  MediaStatus status = FinishLayout(volumeBytes, l);
  if (status == MediaStatus::Ok) out = l;
  return status;
}

MediaStatus LocateFatVolume(MediaSource& source, FatLayout& out) {
  uint64_t mediumBytes = 0;
  MediaStatus status = source.Size(mediumBytes);
  if (status != MediaStatus::Ok) return status;
  if (mediumBytes < kBootSectorBytes) return MediaStatus::UnknownMedia;

  std::array<uint8_t, kBootSectorBytes> sector{};
  status = source.ReadAt(0, sector);
  if (status != MediaStatus::Ok) return status;
  if (ParseParameterBlock(sector, 0, mediumBytes, out) == MediaStatus::Ok) return MediaStatus::Ok;

  uint64_t start = 0, length = 0;
  if (FirstFatPartition(sector, start, length)) {
    if (start >= mediumBytes || mediumBytes - start < kBootSectorBytes)
      return MediaStatus::UnknownMedia;
    const uint64_t available = std::min(length, mediumBytes - start);
    status = source.ReadAt(start, sector);
    if (status != MediaStatus::Ok) return status;
    return ParseParameterBlock(sector, start, available, out);
  }

  // The earliest disks (160K to 360K, media bytes FC to FF) carry no
  // parameter block: the image size and the media byte at the start of the
  // FAT (sector 1, followed by FF FF) tell the format. Later formats always
  // have one, so for them a boot sector that makes no sense stays unknown.
  if (mediumBytes < 2 * kBootSectorBytes) return MediaStatus::UnknownMedia;
  status = source.ReadAt(kBootSectorBytes, sector);
  if (status != MediaStatus::Ok) return status;
  std::optional<FloppyFormat> format = FloppyFormatOf(mediumBytes, sector[0]);
  if (!format || format->mediaByte < 0xFC || sector[1] != 0xFF || sector[2] != 0xFF)
    return MediaStatus::UnknownMedia;
  FatLayout l;
  l.bytesPerSector = format->bytesPerSector;
  l.sectorsPerCluster = format->sectorsPerCluster;
  l.reservedSectors = format->reservedSectors;
  l.fatCount = format->fatCount;
  l.rootEntries = format->rootEntries;
  l.sectorsPerFat = format->sectorsPerFat;
  l.totalSectors = format->totalSectors;
  l.mediaByte = format->mediaByte;
  l.hasParameterBlock = false;
  status = FinishLayout(mediumBytes, l);
  if (status == MediaStatus::Ok) out = l;
  return status;
}

}  // namespace dvx::platform
