// Free space of a drive, from the DOS drive-space request.
#pragma once

#include <cstdint>

namespace dvx {

struct DriveSpaceRecord {
  uint16_t sectorsPerCluster = 0;
  uint16_t freeClusters = 0;
  uint16_t bytesPerSector = 0;
  uint16_t totalClusters = 0;
  uint32_t freeBytes = 0;
};

// The destination drive's space, taken once before a restore.
extern DriveSpaceRecord DestSpace;

// Drive number of a drive character: "\" is 0 (current), "A"/"a" is 1, ...
uint8_t DriveNumber(char drive);

void QueryDriveSpace(char drive, DriveSpaceRecord& record);
uint32_t DriveFreeBytes(char drive);

}  // namespace dvx
