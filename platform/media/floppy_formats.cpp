#include "platform/media/floppy_formats.h"

namespace dvx {

namespace {

bool SameBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<FloppyFormat> FloppyFormatNamed(std::string_view name) {
  if (SameBlind(name, "1.68M")) name = "DMF";
  for (const FloppyFormat& format : kFloppyFormats)
    if (SameBlind(format.name, name)) return format;
  return std::nullopt;
}

std::optional<FloppyFormat> FloppyFormatOf(uint64_t imageBytes, uint8_t mediaByte) {
  for (const FloppyFormat& format : kFloppyFormats)
    if (format.ImageBytes() == imageBytes && format.mediaByte == mediaByte) return format;
  return std::nullopt;
}

}  // namespace dvx
