// Salvage's search for the stream on sets made to make it work hard, about
// 1 MB each: ten files of 1,000 bytes whose first block record is broken,
// then records of one byte (ending where the set ends, or in a broken
// record); 500-byte blocks, which fit anywhere; 7-byte blocks in 100,000-byte
// files, which never fit. Time and the work units the search counted.
//
// And the look over the whole set after the walk, on sets of 99 volumes of
// 1,457,664 bytes with every other one missing: random bytes after the
// directory; records all alike at every other offset (a raw block of
// 2,048 bytes, or of 8); the same with every volume there. Time, the work
// units and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Directory(size_t files, uint32_t size) {
  Bytes out(dvx::kHeaderBytes + dvx::kDirEntryBytes * files, 0);
  dvx::EncodeHeader(
      dvx::ArchiveHeader{static_cast<uint16_t>(files), static_cast<uint32_t>(files * size), {}},
      out.data());
  for (size_t i = 0; i < files; ++i) {
    dvx::DirEntry e;
    const std::string name = "F" + std::to_string(i) + ".DAT";
    std::memcpy(e.name, name.data(), name.size());
    e.size = size;
    dvx::EncodeDirEntry(e, out.data() + dvx::kHeaderBytes + dvx::kDirEntryBytes * i);
  }
  return out;
}

void PutRecord(Bytes& out, uint16_t unpacked, uint16_t stored) {
  uint8_t bytes[dvx::kBlockRecordBytes];
  dvx::EncodeBlockRecord(dvx::BlockRecord{unpacked, stored}, bytes);
  out.insert(out.end(), bytes, bytes + dvx::kBlockRecordBytes);
}

// A broken first record, then raw blocks of `length` bytes of `fill` up to
// about `bytes`, and a broken record at the end when `brokenEnd`.
Bytes Shape(size_t files, uint32_t size, uint16_t length, uint8_t fill, size_t bytes,
            bool brokenEnd) {
  Bytes set = Directory(files, size);
  PutRecord(set, 0xFFFF, 0xFFFF);
  while (set.size() + dvx::kBlockRecordBytes + length <= bytes) {
    PutRecord(set, length, length);
    set.insert(set.end(), length, fill);
  }
  if (brokenEnd) PutRecord(set, 0xFFFF, 0xFFFF);
  return set;
}

void Run(benchmark::State& state, const Bytes& set) {
  dvx::SalvageSearchStats stats;
  for (auto _ : state) {
    dvx::MemoryVolumes volumes({std::optional<Bytes>(set)});
    stats = {};
    dvx::SalvageReport report = dvx::Salvage(volumes, nullptr, &stats);
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.size()));
  state.counters["units"] = static_cast<double>(stats.work);
  state.counters["units_per_byte"] =
      static_cast<double>(stats.work) / static_cast<double>(set.size());
  state.counters["gave_up"] = stats.exhausted;
}

constexpr size_t kBytes = 1 << 20;

void BM_OneByteBlocks(benchmark::State& state) {
  Run(state, Shape(10, 1000, 1, 'A', kBytes, false));
}
void BM_OneByteBlocksBrokenEnd(benchmark::State& state) {
  Run(state, Shape(10, 1000, 1, 'A', kBytes, true));
}
void BM_AllAlikeFitAnywhere(benchmark::State& state) {
  Run(state, Shape(10, 1000, 500, 0x01, kBytes, true));
}
void BM_NeverFit(benchmark::State& state) {
  Run(state, Shape(10, 100000, 7, 0xFF, kBytes, true));
}

BENCHMARK(BM_OneByteBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneByteBlocksBrokenEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllAlikeFitAnywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeverFit)->Unit(benchmark::kMillisecond);

constexpr size_t kFloppy = 1457664;

// 99 volumes of kFloppy bytes: volume 1 opens with the directory of 100
// files that the whole set would fill; `fill` writes the bytes after it.
// Volumes for which `present` says no are missing.
std::vector<std::optional<Bytes>> NinetyNine(void (*fill)(Bytes&, size_t from, unsigned volume),
                                             bool everyOther) {
  const size_t files = 100;
  const uint32_t size = static_cast<uint32_t>((99 * kFloppy - 4096) / files / 2048 * 2048 + 8);
  std::vector<std::optional<Bytes>> volumes;
  for (unsigned v = 1; v <= 99; ++v) {
    if (everyOther && v % 2 == 0) {
      volumes.emplace_back();
      continue;
    }
    Bytes bytes = v == 1 ? Directory(files, size) : Bytes();
    const size_t from = bytes.size();
    bytes.resize(kFloppy);
    fill(bytes, from, v);
    volumes.emplace_back(std::move(bytes));
  }
  return volumes;
}

void RandomBytes(Bytes& bytes, size_t from, unsigned volume) {
  std::mt19937 random(volume);
  for (size_t i = from; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
}

// 00 08 00 08 ...: a raw record of 2,048 bytes at every even offset, and
// of 8 at every odd one.
void AlikeRecords(Bytes& bytes, size_t from, unsigned) {
  for (size_t i = from; i < bytes.size(); ++i) bytes[i] = (i - from) % 2 == 0 ? 0x00 : 0x08;
}

void RunSet(benchmark::State& state, const std::vector<std::optional<Bytes>>& set) {
  dvx::SalvageSearchStats stats;
  size_t bytes = 0;
  for (const auto& v : set) bytes += v ? v->size() : 0;
  for (auto _ : state) {
    dvx::MemoryVolumes volumes(set);
    stats = {};
    dvx::SalvageReport report = dvx::Salvage(volumes, nullptr, &stats);
    benchmark::DoNotOptimize(report);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["searches"] = stats.searches;
  state.counters["search_units"] = static_cast<double>(stats.work);
  state.counters["fill_units"] = static_cast<double>(stats.fillWork);
  state.counters["fill_gave_up"] = stats.fillExhausted;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_NinetyNineEveryOtherRandom(benchmark::State& state) {
  RunSet(state, NinetyNine(RandomBytes, true));
}
void BM_NinetyNineEveryOtherAlike(benchmark::State& state) {
  RunSet(state, NinetyNine(AlikeRecords, true));
}
void BM_NinetyNineAllAlike(benchmark::State& state) {
  RunSet(state, NinetyNine(AlikeRecords, false));
}

BENCHMARK(BM_NinetyNineEveryOtherRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NinetyNineEveryOtherAlike)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NinetyNineAllAlike)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
