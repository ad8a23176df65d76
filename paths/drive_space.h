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

// Free clusters x sectors per cluster x bytes per sector as a 32-bit product:
// an overflow keeps the low 32 bits, as the 32-bit arithmetic of DOS did.
uint32_t FreeBytesOf(uint16_t sectorsPerCluster, uint16_t freeClusters, uint16_t bytesPerSector);

// Fills the record from the DOS drive-space request; all zeros when the
// critical-error handler failed the request.
void QueryDriveSpace(char drive, DriveSpaceRecord& record);
// The free bytes of a drive; 0 when the request was failed.
uint32_t DriveFreeBytes(char drive);

}  // namespace dvx
