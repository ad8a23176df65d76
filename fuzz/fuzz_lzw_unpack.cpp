// Any bytes in PackedArea, any unpacked length: the unpacker either fills
// exactly that many bytes or reports a corrupt block; it never reads or
// writes out of bounds and never hangs. Both code readers (the portable one
// and the one chosen for this machine) give the same bytes and decisions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/format/lzw_codes.h"
#include "archive/unpack.h"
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
  auto unpack = [&](bool portable, std::vector<uint8_t>& out) {
    dvx::lzw::UsePortableCodeReader(portable);
    try {
      dvx::LzwUnpack(static_cast<uint16_t>(copied), length, out.data());
      return true;
    } catch (const CorruptBlock&) {
      return false;
    }
  };
  std::vector<uint8_t> out(length), portableOut(length);
  bool ok = unpack(false, out);
  bool portableOk = unpack(true, portableOut);
  if (ok != portableOk || (ok && out != portableOut)) std::abort();
  return 0;
}
