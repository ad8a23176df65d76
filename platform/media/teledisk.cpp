// Stands in for the TeleDisk decoder until it is merged.
#include "platform/media/teledisk.h"

namespace dvx::platform {

bool ReadTeleDisk(std::span<const uint8_t>, DecodedImage&, ImageError& error) {
  error = ImageError{"TeleDisk images are not read yet", 0};
  return false;
}

}  // namespace dvx::platform
