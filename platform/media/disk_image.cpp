#include "platform/media/disk_image.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "platform/media/damaged_source.h"
#include "platform/media/ddrescue_map.h"
#include "platform/media/fat_volume.h"
#include "platform/media/image_kind.h"
#include "platform/media/imagedisk.h"
#include "platform/media/teledisk.h"

namespace dvx::platform {

namespace {

using Decoder = bool (*)(std::span<const uint8_t>, DecodedImage&, ImageError&);

bool ReadFailed(MediaStatus status, ImageError& error) {
  error = ImageError{"cannot read the image: " + std::string(MediaStatusText(status)), 0};
  return false;
}

// The size of the medium by the parameter block in `bootSector` when that
// is longer than `bytes` (an image cut short: its missing end is read as
// unreadable sectors, so that everything before the cut stays readable);
// else `bytes`.
uint64_t DeclaredSize(std::span<const uint8_t> bootSector, uint64_t bytes) {
  FatLayout layout;
  if (ParseParameterBlock(bootSector, 0, UINT64_MAX, layout) != MediaStatus::Ok) return bytes;
  return std::max(bytes, uint64_t{layout.totalSectors} * layout.bytesPerSector);
}

// Reads the whole archival image and decodes it into memory.
bool OpenArchival(MediaSource& file, uint64_t size, ImageKind kind, Decoder decode,
                  std::unique_ptr<MediaSource>& out, ImageError& error) {
  if (size > kMaxArchivalImageFileBytes) {
    error = ImageError{"the " + std::string(ImageKindName(kind)) + " is larger than " +
                           std::to_string(kMaxArchivalImageFileBytes >> 20) + " MiB",
                       0};
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (MediaStatus status = file.ReadAt(0, bytes); status != MediaStatus::Ok) {
    return ReadFailed(status, error);
  }
  DecodedImage image;
  if (!decode(bytes, image, error)) return false;
  const uint64_t decodedBytes = DeclaredSize(image.bytes, image.bytes.size());
  out = std::make_unique<DamagedMediaSource>(
      std::make_unique<MemoryMediaSource>(std::move(image.bytes)), std::move(image.damage),
      decodedBytes);
  return true;
}

// A raw image as it is, or with the damage of its mapfile, or cut short.
bool OpenRaw(std::unique_ptr<MediaSource> file, uint64_t fileBytes,
             const std::optional<std::string>& mapText, std::unique_ptr<MediaSource>& out,
             ImageError& error) {
  std::vector<uint8_t> boot(static_cast<size_t>(std::min<uint64_t>(fileBytes, kBootSectorBytes)));
  if (MediaStatus status = file->ReadAt(0, boot); status != MediaStatus::Ok) {
    return ReadFailed(status, error);
  }
  const uint64_t size = DeclaredSize(boot, fileBytes);
  DamageMap damage;
  if (mapText && !ReadDdrescueMap(*mapText, size, damage, error)) {
    error.message = "mapfile line " + std::to_string(error.offset) + ": " + error.message;
    return false;
  }
  if (!mapText && size == fileBytes) {
    out = std::move(file);
    return true;
  }
  out = std::make_unique<DamagedMediaSource>(std::move(file), std::move(damage), size);
  return true;
}

}  // namespace

bool OpenDiskImage(std::unique_ptr<MediaSource> file, const std::optional<std::string>& mapText,
                   std::unique_ptr<MediaSource>& out, ImageError& error) {
  uint64_t size = 0;
  if (MediaStatus status = file->Size(size); status != MediaStatus::Ok) {
    return ReadFailed(status, error);
  }
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kImageSniffBytes)));
  if (MediaStatus status = file->ReadAt(0, head); status != MediaStatus::Ok) {
    return ReadFailed(status, error);
  }
  const ImageKind kind = SniffImageKind(head);
  if (mapText && (kind == ImageKind::ImageDisk || kind == ImageKind::TeleDisk)) {
    error =
        ImageError{"a ddrescue mapfile goes with a raw image: " + std::string(ImageKindName(kind)) +
                       "s record their own damage",
                   0};
    return false;
  }
  switch (kind) {
    case ImageKind::Raw:
      return OpenRaw(std::move(file), size, mapText, out, error);
    case ImageKind::ImageDisk:
      return OpenArchival(*file, size, kind, ReadImageDisk, out, error);
    case ImageKind::TeleDisk:
      return OpenArchival(*file, size, kind, ReadTeleDisk, out, error);
    case ImageKind::Unknown:
      break;
  }
  error = ImageError{"not an image of a kind read here (raw, ImageDisk or TeleDisk)", 0};
  return false;
}

}  // namespace dvx::platform
