// Any text as a ddrescue mapfile: the reader never crashes, never hangs and
// never marks damage past the image's end; an error names a line of the
// text. The first byte picks the image's size, so that clipping at the end
// is reached too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/media/ddrescue_map.h"

namespace {

constexpr uint64_t kImageSizes[] = {0, 0x200, 0x1000, 0x168000, uint64_t{1} << 40, UINT64_MAX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t imageBytes = kImageSizes[data[0] % std::size(kImageSizes)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  dvx::platform::DamageMap map;
  dvx::platform::ImageError error;
  if (!dvx::platform::ReadDdrescueMap(text, imageBytes, map, error)) {
    if (error.message.empty() || error.offset > text.size() + 1) std::abort();
    return 0;
  }
  if (map.Worst(imageBytes, UINT64_MAX) != dvx::platform::SectorState::Good) std::abort();
  if (map.Bytes(dvx::platform::SectorState::Suspect) != 0) std::abort();
  return 0;
}
