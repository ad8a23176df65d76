// Any bytes as a damaged set: the first two bytes say how to cut the rest
// into volumes and which to leave out. Salvage into memory never crashes,
// never hangs, and places data only inside the files the directory names.
// When the damage only removes bytes (volumes left out or cut short) of a
// set that reads cleanly, no file reported ok differs from the original.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/format/salvage.h"

namespace {

using Volumes = std::vector<std::optional<std::vector<uint8_t>>>;

// A directory may claim files of up to 4 GiB each. Their bytes are kept (and
// compared) only when all of them together stay below this.
constexpr uint64_t kKeepBytes = 16 << 20;

uint64_t TotalBytes(const std::vector<dvx::DirEntry>& dir) {
  uint64_t total = 0;
  for (const dvx::DirEntry& e : dir) total += e.size;
  return total;
}

class Memory : public dvx::SalvageSink {
 public:
  explicit Memory(const std::vector<dvx::DirEntry>& dir) : keep(TotalBytes(dir) <= kKeepBytes) {
    for (const dvx::DirEntry& e : dir) {
      sizes.push_back(e.size);
      files.emplace_back(keep ? e.size : 0, 0);
    }
  }
  Memory() = default;
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    if (file >= sizes.size() || uint64_t{offset} + bytes.size() > sizes[file]) std::abort();
    if (keep) std::memcpy(files[file].data() + offset, bytes.data(), bytes.size());
  }
  void Settled(size_t, const dvx::SalvagedFile&) override {}
  bool keep = false;
  std::vector<uint64_t> sizes;
  std::vector<std::vector<uint8_t>> files;
};

// The files of a set that reads cleanly, or false.
bool ReadClean(Volumes volumes, std::vector<std::vector<uint8_t>>& files) {
  dvx::MemoryVolumes provider(std::move(volumes));
  dvx::SetReader reader(provider);
  if (reader.Open() || TotalBytes(reader.Directory()) > kKeepBytes) return false;
  for (const dvx::DirEntry& e : reader.Directory()) files.emplace_back(e.size, 0);
  dvx::SetBlock block;
  dvx::SetError error;
  dvx::SetReader::Step step;
  while ((step = reader.Next(block, error)) == dvx::SetReader::Step::kBlock) {
    if (block.error) return false;
    std::memcpy(files[block.file].data() + block.fileOffset, block.data.data(), block.data.size());
  }
  return step == dvx::SetReader::Step::kEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned pieces = 1 + data[0] % 6;  // volumes
  const uint8_t damage = data[1];           // bit n: volume n+1 left out or cut
  const uint8_t* bytes = data + 2;
  size = size - 2;
  Volumes clean;
  Volumes damaged;
  size_t at = 0;
  for (unsigned v = 0; v < pieces; ++v) {
    size_t length = v + 1 == pieces ? size - at : (size - at) / (pieces - v);
    std::vector<uint8_t> volume(bytes + at, bytes + at + length);
    at += length;
    clean.emplace_back(volume);
    if (v > 0 && (damage >> v & 1)) {
      if (damage & 0x80) {
        volume.resize(volume.size() / 2);
        damaged.emplace_back(volume);
      } else {
        damaged.emplace_back(std::nullopt);
      }
    } else {
      damaged.emplace_back(volume);
    }
  }
  std::vector<std::vector<uint8_t>> original;
  const bool comparable = ReadClean(clean, original);

  dvx::MemoryVolumes provider(damaged);
  Memory sink;
  {
    // The sink learns the file sizes from a first run without one.
    dvx::SalvageReport probe = dvx::Salvage(provider, nullptr);
    sink = Memory(probe.directory);
  }
  dvx::SalvageReport report = dvx::Salvage(provider, &sink);
  if (report.openError) return 0;
  if (report.files.size() != report.directory.size()) std::abort();
  for (size_t i = 0; i < report.files.size(); ++i) {
    const dvx::SalvagedFile& f = report.files[i];
    if ((f.status == dvx::SalvageStatus::kOk) != f.lost.empty()) std::abort();
    if (comparable && sink.keep && f.status == dvx::SalvageStatus::kOk &&
        sink.files[i] != original[i]) {
      std::abort();
    }
  }
  return 0;
}
