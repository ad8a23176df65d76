#include "paths/drive_space.h"

#include "console/text.h"
#include "dos/dos.h"

namespace dvx {
namespace {

// Sectors per cluster when the critical-error handler failed the request.
constexpr uint16_t kFailedRequest = 255;

uint32_t FreeBytes(const DriveSpaceInfo& info) {
  return FreeBytesOf(info.sectorsPerCluster, info.freeClusters, info.bytesPerSector);
}

}  // namespace

uint32_t FreeBytesOf(uint16_t sectorsPerCluster, uint16_t freeClusters, uint16_t bytesPerSector) {
  uint32_t sectors = uint32_t{freeClusters} * sectorsPerCluster;
  return sectors * uint32_t{bytesPerSector};
}

DriveSpaceRecord DestSpace;

uint8_t DriveNumber(char drive) {
  if (drive == '\\') return 0;
  char upper = UpperAscii(drive);
  return static_cast<uint8_t>(upper - 'A' + 1);
}

void QueryDriveSpace(char drive, DriveSpaceRecord& record) {
  record = DriveSpaceRecord{};
  DriveSpaceInfo info = DriveSpaceRequest(DriveNumber(drive));
  if (info.sectorsPerCluster == kFailedRequest) return;
  record.sectorsPerCluster = info.sectorsPerCluster;
  record.freeClusters = info.freeClusters;
  record.bytesPerSector = info.bytesPerSector;
  record.totalClusters = info.totalClusters;
  record.freeBytes = FreeBytes(info);
}

uint32_t DriveFreeBytes(char drive) {
  DriveSpaceInfo info = DriveSpaceRequest(DriveNumber(drive));
  if (info.sectorsPerCluster == kFailedRequest) return 0;
  return FreeBytes(info);
}

}  // namespace dvx
