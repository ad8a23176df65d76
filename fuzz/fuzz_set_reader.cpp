// Any bytes as a one-volume set: the reader reads the directory and walks
// every block it can, reporting faults as values; it never crashes, never
// reads out of bounds and never loops (each block takes at least the 4
// bytes of its record). The same bytes are then walked again on a medium
// with unreadable and suspect ranges taken from the input's last bytes: a
// block with damage always carries an error, its ranges lie inside it in
// order, and its lost bytes are zeros.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/format/set_reader.h"

namespace {

using dvx::platform::SectorState;

// Up to three damaged ranges, four bytes each from the end of the input:
// where (two bytes), how long, and which state.
dvx::platform::DamageMap DamageOf(const uint8_t* data, size_t size) {
  dvx::platform::DamageMap damage;
  for (size_t n = 0; n < 3 && size >= 4 * (n + 1); ++n) {
    const uint8_t* d = data + size - 4 * (n + 1);
    const uint64_t begin = (uint64_t{d[0]} << 8 | d[1]) % size;
    const uint64_t length = 1 + d[2] % 64;
    damage.Mark(begin, begin + length, d[3] & 1 ? SectorState::Unreadable : SectorState::Suspect);
  }
  return damage;
}

bool InOrderInside(const std::vector<dvx::ByteRange>& ranges, const dvx::SetBlock& block) {
  uint64_t at = block.fileOffset;
  for (const dvx::ByteRange& r : ranges) {
    if (r.begin < at || r.end <= r.begin) return false;
    at = r.end;
  }
  return at <= uint64_t{block.fileOffset} + block.record.unpackedLength;
}

void Walk(const uint8_t* data, size_t size, const dvx::platform::DamageMap* damage, bool decode) {
  std::vector<std::optional<std::vector<uint8_t>>> volumes;
  volumes.emplace_back(std::vector<uint8_t>(data, data + size));
  dvx::MemoryVolumes provider(std::move(volumes));
  if (damage != nullptr) provider.SetDamage(1, *damage);
  dvx::SetReader reader(provider);
  if (reader.Open()) return;
  dvx::SetBlock block;
  dvx::SetError error;
  size_t blocks = 0;
  while (reader.Next(block, error, decode) == dvx::SetReader::Step::kBlock) {
    const bool whole = !block.error || block.Damaged();
    if (decode && whole && block.data.size() != block.record.unpackedLength) std::abort();
    if (block.Damaged() && !block.error) std::abort();
    if (!InOrderInside(block.lost, block) || !InOrderInside(block.suspect, block)) std::abort();
    for (const dvx::ByteRange& r : block.lost) {
      for (uint64_t i = r.begin; i < r.end && !block.data.empty(); ++i) {
        if (block.data[i - block.fileOffset] != 0) std::abort();
      }
    }
    if (++blocks > size) std::abort();  // more blocks than bytes: a loop
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walk(data, size, nullptr, true);
  const dvx::platform::DamageMap damage = DamageOf(data, size);
  Walk(data, size, &damage, true);
  Walk(data, size, &damage, false);
  return 0;
}
