// Any bytes as a one-volume set: the reader reads the directory and walks
// every block it can, reporting faults as values; it never crashes, never
// reads out of bounds and never loops (each block takes at least the 4
// bytes of its record).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/format/set_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::optional<std::vector<uint8_t>>> volumes;
  volumes.emplace_back(std::vector<uint8_t>(data, data + size));
  dvx::MemoryVolumes provider(std::move(volumes));
  dvx::SetReader reader(provider);
  if (reader.Open()) return 0;
  dvx::SetBlock block;
  dvx::SetError error;
  size_t blocks = 0;
  while (reader.Next(block, error) == dvx::SetReader::Step::kBlock) {
    if (!block.error && block.data.size() != block.record.unpackedLength) std::abort();
    if (++blocks > size) std::abort();  // more blocks than bytes: a loop
  }
  return 0;
}
