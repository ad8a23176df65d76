// Pack and unpack of full 31,744-byte blocks, with memcpy of the same block
// as the yardstick. Throughput is counted in bytes of unpacked data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "archive/lzw.h"

namespace {

constexpr uint16_t kBlockBytes = 31744;

enum class Data { Text, Binary, Random };

std::vector<uint8_t> MakeBlock(Data kind) {
  std::mt19937 rng(12345);
  std::vector<uint8_t> block;
  block.reserve(kBlockBytes);
  if (kind == Data::Text) {
    static constexpr std::string_view kWords[] = {
        "the ",     "archive ", "restore ", "of ",     "a ",         "disk ", "volume ", "file ",
        "block ",   "and ",     "to ",      "is ",     "packed ",    "each ", "byte ",   "with ",
        "program ", "DOS ",     "reads ",   "writes ", "directory ", "set ",  "in ",     ".\r\n"};
    while (block.size() < kBlockBytes) {
      std::string_view w = kWords[rng() % std::size(kWords)];
      block.insert(block.end(), w.begin(), w.end());
    }
  } else if (kind == Data::Binary) {
    // A table of records: counters, small flags, padding and float values.
    for (uint32_t i = 0; block.size() < kBlockBytes; ++i) {
      float value = static_cast<float>(i % 97) * 0.5f;
      uint8_t record[12] = {};
      std::memcpy(record, &i, 4);
      record[4] = static_cast<uint8_t>(i % 7);
      std::memcpy(record + 8, &value, 4);
      block.insert(block.end(), record, record + sizeof record);
    }
  } else {
    while (block.size() < kBlockBytes) block.push_back(static_cast<uint8_t>(rng()));
  }
  block.resize(kBlockBytes);
  return block;
}

void BM_Pack(benchmark::State& state, Data kind) {
  std::vector<uint8_t> block = MakeBlock(kind);
  uint16_t packed = 0;
  for (auto _ : state) {
    packed = dvx::LzwPack(block.data(), kBlockBytes);
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockBytes);
  state.counters["packed"] = packed;
}

// Random data does not fit PackedArea at full length, so its unpack case uses
// the longest prefix that does: still a block of one code per byte or so.
void BM_Unpack(benchmark::State& state, Data kind) {
  std::vector<uint8_t> block = MakeBlock(kind);
  uint16_t length = kBlockBytes;
  uint16_t packed;
  while ((packed = dvx::LzwPack(block.data(), length)) > dvx::kPackedAreaBytes) length -= 1024;
  std::vector<uint8_t> out(length);
  for (auto _ : state) {
    dvx::LzwUnpack(packed, length, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), block.data(), length) != 0) state.SkipWithError("wrong output");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  state.counters["length"] = length;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> block = MakeBlock(Data::Text);
  std::vector<uint8_t> out(kBlockBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), block.data(), kBlockBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockBytes);
}

BENCHMARK_CAPTURE(BM_Pack, text, Data::Text);
BENCHMARK_CAPTURE(BM_Pack, binary, Data::Binary);
BENCHMARK_CAPTURE(BM_Pack, random, Data::Random);
BENCHMARK_CAPTURE(BM_Unpack, text, Data::Text);
BENCHMARK_CAPTURE(BM_Unpack, binary, Data::Binary);
BENCHMARK_CAPTURE(BM_Unpack, random, Data::Random);
BENCHMARK(BM_Memcpy);

}  // namespace
