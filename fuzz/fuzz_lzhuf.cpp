// The LZHUF unpacker: any bytes unpack within the limit without reading or
// writing out of bounds, and the same bytes packed by the tests' packer come
// back (followed by at most the few literals the padding bits may read as).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/media/lzhuf.h"
#include "tests/fixtures/lzhuf_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);  // exactly sized for AddressSanitizer
  std::vector<uint8_t> out;
  constexpr size_t kLimit = size_t{1} << 20;
  if (!dvx::platform::LzhufUnpack(input, kLimit, out) && out.size() > kLimit) std::abort();
  if (out.size() > kLimit) std::abort();

  std::vector<uint8_t> packed = dvx::testing::LzhufPack(input);
  if (!dvx::platform::LzhufUnpack(packed, size + 8, out)) std::abort();
  if (out.size() < size || out.size() - size >= 8) std::abort();
  if (!std::equal(input.begin(), input.end(), out.begin())) std::abort();
  return 0;
}
