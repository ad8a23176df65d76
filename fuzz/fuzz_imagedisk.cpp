// Any bytes as an ImageDisk image: the reader never crashes, never hangs and
// never reads outside the file; an image it accepts is exactly as large as
// its geometry and no larger than the limit, with no damage past its end,
// and an error names an offset inside the file. The bytes are tried as they
// are and once more after a minimal header, so that the fuzzer reaches the
// track records without first having to find "IMD " and the 0x1A.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/media/imagedisk.h"

namespace {

using dvx::platform::DecodedImage;
using dvx::platform::ImageError;
using dvx::platform::SectorState;

void Check(std::span<const uint8_t> file) {
  DecodedImage image;
  ImageError error;
  if (!dvx::platform::ReadImageDisk(file, image, error)) {
    if (error.message.empty() || error.offset > file.size()) std::abort();
    return;
  }
  const uint64_t bytes =
      uint64_t{image.cylinders} * image.heads * image.sectorsPerTrack * image.sectorBytes;
  if (bytes == 0 || image.bytes.size() != bytes) std::abort();
  if (bytes > dvx::platform::kMaxDecodedImageBytes) std::abort();
  if (image.damage.Worst(bytes, UINT64_MAX) != SectorState::Good) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(std::span<const uint8_t>(data, size));
  std::vector<uint8_t> withHeader = {'I', 'M', 'D', ' ', 0x1A};
  withHeader.insert(withHeader.end(), data, data + size);
  Check(withHeader);
  return 0;
}
