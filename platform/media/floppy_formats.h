// The PC floppy formats: the geometry of a freshly formatted DOS disk of each,
// as its boot sector's parameter block gives it, and the bytes left free for
// files on it. One table for the media reader (disks without a parameter block
// are told by size and media byte), the image writer and the packer's sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/media/fat_layout.h"

namespace dvx {

struct FloppyFormat {
  std::string_view name;  // as typed: "160K", "1.44M", "DMF"
  uint16_t totalSectors = 0;
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 0;
  uint16_t sectorsPerFat = 0;
  uint8_t mediaByte = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t heads = 0;

  uint32_t ImageBytes() const { return uint32_t{totalSectors} * bytesPerSector; }
  uint32_t RootSectors() const {
    return (uint32_t{rootEntries} * platform::kFatEntryBytes + bytesPerSector - 1) / bytesPerSector;
  }
  uint32_t DataSectors() const {
    return totalSectors - reservedSectors - uint32_t{fatCount} * sectorsPerFat - RootSectors();
  }
  uint32_t ClusterCount() const { return DataSectors() / sectorsPerCluster; }
  uint32_t ClusterBytes() const { return uint32_t{sectorsPerCluster} * bytesPerSector; }
  // Bytes free for files on a freshly formatted disk: every data cluster.
  uint32_t FreeBytes() const { return ClusterCount() * ClusterBytes(); }
};

// 160K 160,256 free; 180K 179,712; 320K 322,560; 360K 362,496; 720K 730,112;
// 1.2M 1,213,952; 1.44M 1,457,664; 2.88M 2,931,712; DMF (1.68M) 1,716,224.
inline constexpr FloppyFormat kFloppyFormats[] = {
    {"160K", 320, 512, 1, 1, 2, 64, 1, 0xFE, 8, 1},
    {"180K", 360, 512, 1, 1, 2, 64, 2, 0xFC, 9, 1},
    {"320K", 640, 512, 2, 1, 2, 112, 1, 0xFF, 8, 2},
    {"360K", 720, 512, 2, 1, 2, 112, 2, 0xFD, 9, 2},
    {"720K", 1440, 512, 2, 1, 2, 112, 3, 0xF9, 9, 2},
    {"1.2M", 2400, 512, 1, 1, 2, 224, 7, 0xF9, 15, 2},
    {"1.44M", 2880, 512, 1, 1, 2, 224, 9, 0xF0, 18, 2},
    {"2.88M", 5760, 512, 2, 1, 2, 240, 9, 0xF0, 36, 2},
    {"DMF", 3360, 512, 4, 1, 2, 16, 3, 0xF0, 21, 2},
};

// The format named as typed (case-blind; "1.68M" is DMF), or none.
std::optional<FloppyFormat> FloppyFormatNamed(std::string_view name);

// The format of an image of `imageBytes` whose first FAT entry starts with
// `mediaByte`: how disks without a parameter block are recognised. None when
// no format has that size and media byte.
std::optional<FloppyFormat> FloppyFormatOf(uint64_t imageBytes, uint8_t mediaByte);

}  // namespace dvx
