// Any bytes as a damaged set: the first two bytes say how to cut the rest
// into volumes and which to leave out. Salvage into memory never crashes,
// never hangs, and places data only inside the files the directory names.
// The input's last bytes also mark up to three ranges of the volumes as
// unreadable (their bytes overwritten) or suspect, as a damaged medium
// records them. When the damage only removes or marks bytes of a set that
// reads cleanly, no file reported ok differs from the original, and no
// byte reported lost is ever handed to the sink.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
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
    given.push_back({file, dvx::ByteRange{offset, offset + bytes.size()}});
  }
  void Settled(size_t file, const dvx::SalvagedFile& result) override {
    for (const auto& [f, range] : given) {
      for (const dvx::ByteRange& lost : result.lost) {
        if (f == file && range.begin < lost.end && lost.begin < range.end) std::abort();
      }
    }
  }
  bool keep = false;
  std::vector<uint64_t> sizes;
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::pair<size_t, dvx::ByteRange>> given;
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
    if (block.data.empty()) continue;
    std::memcpy(files[block.file].data() + block.fileOffset, block.data.data(), block.data.size());
  }
  return step == dvx::SetReader::Step::kEnd;
}

// Up to three damaged ranges, four bytes each from the end of the input:
// where (two bytes), how long, and which state and volume. Unreadable bytes
// are overwritten: what a medium gives for them means nothing.
std::map<unsigned, dvx::platform::DamageMap> MarkDamage(const uint8_t* data, size_t size,
                                                        Volumes& volumes) {
  std::map<unsigned, dvx::platform::DamageMap> marks;
  for (size_t n = 0; n < 3 && size >= 4 * (n + 1) + 2; ++n) {
    const uint8_t* d = data + size - 4 * (n + 1);
    const size_t v = (d[3] >> 1) % volumes.size();
    if (!volumes[v] || volumes[v]->empty()) continue;
    std::vector<uint8_t>& bytes = *volumes[v];
    const uint64_t begin = (uint64_t{d[0]} << 8 | d[1]) % bytes.size();
    const uint64_t end = std::min<uint64_t>(bytes.size(), begin + 1 + d[2] % 64);
    const bool unreadable = d[3] & 1;
    marks[static_cast<unsigned>(v + 1)].Mark(
        begin, end,
        unreadable ? dvx::platform::SectorState::Unreadable : dvx::platform::SectorState::Suspect);
    if (unreadable) std::fill(bytes.begin() + begin, bytes.begin() + end, 0xEE);
  }
  return marks;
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

  std::map<unsigned, dvx::platform::DamageMap> marks = MarkDamage(data, size + 2, damaged);
  dvx::MemoryVolumes provider(damaged);
  for (auto& [volume, map] : marks) provider.SetDamage(volume, std::move(map));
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
    if ((f.status == dvx::SalvageStatus::kOk) != (f.lost.empty() && f.suspect.empty())) {
      std::abort();
    }
    if (comparable && sink.keep && f.status == dvx::SalvageStatus::kOk &&
        sink.files[i] != original[i]) {
      std::abort();
    }
  }
  return 0;
}
