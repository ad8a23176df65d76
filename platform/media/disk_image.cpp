#include "platform/media/disk_image.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "platform/media/damaged_source.h"
#include "platform/media/ddrescue_map.h"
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
  const uint64_t decodedBytes = image.bytes.size();
  out = std::make_unique<DamagedMediaSource>(
      std::make_unique<MemoryMediaSource>(std::move(image.bytes)), std::move(image.damage),
      decodedBytes);
  return true;
}

bool OpenWithMap(std::unique_ptr<MediaSource> file, uint64_t size, const std::string& mapText,
                 std::unique_ptr<MediaSource>& out, ImageError& error) {
  DamageMap damage;
  if (!ReadDdrescueMap(mapText, size, damage, error)) {
    error.message = "mapfile line " + std::to_string(error.offset) + ": " + error.message;
    return false;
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
      if (mapText) return OpenWithMap(std::move(file), size, *mapText, out, error);
      out = std::move(file);
      return true;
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
