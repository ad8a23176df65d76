// TeleDisk (.TD0) images, normal ("TD") and with advanced compression
// ("td"): the sectors laid out as a raw image with the damage the image
// records.
#pragma once

#include <cstdint>
#include <span>

#include "platform/media/decoded_image.h"

namespace dvx::platform {

bool ReadTeleDisk(std::span<const uint8_t> file, DecodedImage& out, ImageError& error);

}  // namespace dvx::platform
