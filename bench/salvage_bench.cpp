// Salvage's search for the stream on sets made to make it work hard, about
// 1 MB each: ten files of 1,000 bytes whose first block record is broken,
// then records of one byte (ending where the set ends, or in a broken
// record); 500-byte blocks, which fit anywhere; 7-byte blocks in 100,000-byte
// files, which never fit. Time and the work units the search counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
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

}  // namespace
