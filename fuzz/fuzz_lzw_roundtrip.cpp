// Pack then unpack gives the input back, for every block that fits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/format/records.h"
#include "archive/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > dvx::kMaxBlockBytes) return 0;
  uint16_t length = static_cast<uint16_t>(size);
  std::vector<uint8_t> input(data, data + size);  // exactly sized for AddressSanitizer
  uint16_t packed = dvx::LzwPack(input.data(), length);
  if (packed > dvx::kPackedAreaBytes) return 0;  // stored raw by the packer
  if (packed != (packed / 3) * 3 && packed % 3 != 2) std::abort();
  std::vector<uint8_t> out(length);
  dvx::LzwUnpack(packed, length, out.data());
  if (std::memcmp(out.data(), input.data(), length) != 0) std::abort();
  return 0;
}
