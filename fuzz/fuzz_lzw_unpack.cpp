// Any bytes in PackedArea, any unpacked length: the unpacker either fills
// exactly that many bytes or reports a corrupt block; it never reads or
// writes out of bounds and never hangs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/lzw.h"
#include "dos/fault.h"

namespace {
struct CorruptBlock {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = [] {
    dvx::SetFaultInterceptForTests([](uint16_t, std::string_view) { throw CorruptBlock{}; });
    return true;
  }();
  (void)installed;
  if (size < 2) return 0;
  uint16_t length = static_cast<uint16_t>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  // The rest of the area is zeros (each a one-byte code), so that a run is
  // repeatable; codes beyond the stored bytes must never be taken.
  size_t copied = size < dvx::kPackedAreaBytes ? size : dvx::kPackedAreaBytes;
  std::memcpy(dvx::PackedArea(), data, copied);
  std::memset(dvx::PackedArea() + copied, 0, dvx::kPackedAreaBytes - copied);
  // Exactly `length` bytes, so that AddressSanitizer sees any overrun.
  std::vector<uint8_t> out(length);
  try {
    dvx::LzwUnpack(static_cast<uint16_t>(copied), length, out.data());
  } catch (const CorruptBlock&) {
  }
  return 0;
}
