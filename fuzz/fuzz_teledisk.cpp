// Any bytes as a TeleDisk image: the reader decodes it or says why not; it
// never crashes, hangs or reads outside the input, and what it gives is
// whole (every byte of the geometry, damage only inside it). The first byte
// picks how the rest is used: as a whole file, or as the body after a
// correct header of either form (packed by the tests' packer), so that the
// fuzzer spends its time on tracks and sectors. A body the normal form
// reads must read the same packed.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/media/teledisk.h"
#include "tests/fixtures/lzhuf_encoder.h"

namespace {

using dvx::platform::DecodedImage;
using dvx::platform::ImageError;
using dvx::platform::SectorState;

std::vector<uint8_t> WithHeader(bool packed, uint8_t stepping, std::span<const uint8_t> body) {
  std::vector<uint8_t> file = {static_cast<uint8_t>(packed ? 't' : 'T'),
                               static_cast<uint8_t>(packed ? 'd' : 'D'),
                               0,
                               0,
                               0x21,
                               0,
                               3,
                               stepping,
                               0,
                               2};
  uint16_t crc = dvx::platform::TeleDiskCrc(file);
  file.push_back(static_cast<uint8_t>(crc));
  file.push_back(static_cast<uint8_t>(crc >> 8));
  if (packed) {
    std::vector<uint8_t> stream = dvx::testing::LzhufPack(body);
    file.insert(file.end(), stream.begin(), stream.end());
  } else {
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

bool Read(const std::vector<uint8_t>& file, DecodedImage& out) {
  ImageError error;
  bool ok = dvx::platform::ReadTeleDisk(file, out, error);
  if (!ok) {
    if (error.message.empty() || !out.bytes.empty()) std::abort();
    return false;
  }
  uint64_t size = uint64_t{out.cylinders} * out.heads * out.sectorsPerTrack * out.sectorBytes;
  if (size != out.bytes.size() || size == 0 || size > dvx::platform::kMaxDecodedImageBytes) {
    std::abort();
  }
  for (SectorState state : {SectorState::Suspect, SectorState::Unreadable}) {
    if (out.damage.Bytes(state) != 0 && out.damage.Ranges(state, size, UINT64_MAX).size() != 0) {
      std::abort();
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> rest(data + 1, data + size);  // exactly sized for AddressSanitizer
  DecodedImage out;
  if ((mode & 3) == 0) {
    Read(rest, out);
    return 0;
  }
  const uint8_t stepping = mode & 0x80;
  if (!Read(WithHeader(false, stepping, rest), out)) return 0;
  DecodedImage packed;
  if (!Read(WithHeader(true, stepping, rest), packed)) std::abort();
  if (packed.bytes != out.bytes || packed.comment != out.comment ||
      packed.damage.Ranges(SectorState::Suspect, 0, UINT64_MAX) !=
          out.damage.Ranges(SectorState::Suspect, 0, UINT64_MAX) ||
      packed.damage.Ranges(SectorState::Unreadable, 0, UINT64_MAX) !=
          out.damage.Ranges(SectorState::Unreadable, 0, UINT64_MAX)) {
    std::abort();
  }
  return 0;
}
