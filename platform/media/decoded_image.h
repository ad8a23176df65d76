// A disk image of an archival format, decoded: the sectors laid out as a raw
// image (cylinder by cylinder, head by head, sector by sector in numbered
// order) and the damage the format records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/damage_map.h"

namespace dvx::platform {

struct DecodedImage {
  std::vector<uint8_t> bytes;  // every sector of the geometry; unreadable ones are zeros
  DamageMap damage;
  std::string comment;  // the image's own description, as stored
  uint16_t cylinders = 0;
  uint16_t heads = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t sectorBytes = 0;
};

// Why an image could not be decoded: a message naming what is wrong and the
// offset in the image file where it was found.
struct ImageError {
  std::string message;
  uint64_t offset = 0;
};

// The most a decoded image may hold: far above any floppy, so a hostile
// geometry cannot make a reader grow without bound.
constexpr uint64_t kMaxDecodedImageBytes = uint64_t{64} << 20;

}  // namespace dvx::platform
