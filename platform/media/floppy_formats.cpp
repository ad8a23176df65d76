#include "platform/media/floppy_formats.h"

#include "platform/text/ascii.h"

namespace dvx {

std::optional<FloppyFormat> FloppyFormatNamed(std::string_view name) {
  if (platform::SameUpperAscii(name, "1.68M")) name = "DMF";
  for (const FloppyFormat& format : kFloppyFormats)
    if (platform::SameUpperAscii(format.name, name)) return format;
  return std::nullopt;
}

std::optional<FloppyFormat> FloppyFormatOf(uint64_t imageBytes, uint8_t mediaByte) {
  for (const FloppyFormat& format : kFloppyFormats)
    if (format.ImageBytes() == imageBytes && format.mediaByte == mediaByte) return format;
  return std::nullopt;
}

}  // namespace dvx
