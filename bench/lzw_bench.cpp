// Pack and unpack throughput, counted in bytes of unpacked data, with memcpy
// of the same bytes as the yardstick.
//
// Synthetic cases: one full 31,744-byte block of made-up text, records or
// noise. Real-data cases: the corpora of make_corpus.sh (mixed.bin, text.bin,
// random.bin) from the folder in DVX_BENCH_CORPUS (default /tmp/perf/corpus),
// and the executables of /usr/bin, each cut into blocks the way dvxpack cuts a
// file. DVX_BENCH_MIB (default 16) sets how much of each is used. A corpus
// that is missing is skipped with a message.
//
// The unpacker reads codes with SSSE3 where the machine has it; the
// *_portable cases read them the portable way. DVX_LZW_PORTABLE=1 makes every
// case read them the portable way, as on a machine without SSSE3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format/lzw_codes.h"
#include "archive/unpack.h"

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

void SetCounters(benchmark::State& state, int64_t bytes, int64_t codes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["per_code"] =
      benchmark::Counter(static_cast<double>(codes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["bytes_per_code"] = static_cast<double>(bytes) / static_cast<double>(codes);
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

bool ForcedPortable() {
  const char* portable = std::getenv("DVX_LZW_PORTABLE");
  return portable != nullptr && std::strcmp(portable, "1") == 0;
}

// Random data does not fit PackedArea at full length, so its unpack case uses
// the longest prefix that does: still a block of one code per byte or so.
void BM_Unpack(benchmark::State& state, Data kind) {
  std::vector<uint8_t> block = MakeBlock(kind);
  uint16_t length = kBlockBytes;
  uint16_t packed;
  while ((packed = dvx::LzwPack(block.data(), length)) > dvx::kPackedAreaBytes) length -= 1024;
  std::vector<uint8_t> out(length);
  dvx::lzw::UsePortableCodeReader(ForcedPortable());
  for (auto _ : state) {
    dvx::LzwUnpack(packed, length, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (std::memcmp(out.data(), block.data(), length) != 0) state.SkipWithError("wrong output");
  SetCounters(state, length, dvx::lzw::CodesIn(packed));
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

// ---- Real data ----

std::string CorpusDir() {
  const char* dir = std::getenv("DVX_BENCH_CORPUS");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/perf/corpus";
}

size_t SampleBytes() {
  const char* mib = std::getenv("DVX_BENCH_MIB");
  long n = mib != nullptr ? std::atol(mib) : 16;
  return static_cast<size_t>(std::clamp(n, 1L, 64L)) << 20;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data(limit);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

// The executables of /usr/bin in name order, the first MiB of each.
std::vector<uint8_t> Executables(size_t limit) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/bin", ec)) {
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<uint8_t> all;
  for (const auto& path : paths) {
    if (all.size() >= limit) break;
    std::vector<uint8_t> data = ReadFile(path, std::min<size_t>(1 << 20, limit - all.size()));
    if (data.size() >= 4 && std::memcmp(data.data(),
                                        "\x7f"
                                        "ELF",
                                        4) == 0)
      all.insert(all.end(), data.begin(), data.end());
  }
  return all;
}

// A corpus cut into blocks the way dvxpack cuts a file. A block that does not
// pack into PackedArea is stored raw by dvxpack; here it is cut short to the
// longest length that packs (in steps of 1 KiB), so that noise still gives a
// case of one code per byte or so.
struct Corpus {
  std::string why;  // not empty: the corpus is missing
  std::vector<uint8_t> packed;
  std::vector<uint8_t> plain;
  struct Block {
    size_t packedAt, plainAt;
    uint16_t packedLength, length;
  };
  std::vector<Block> blocks;
  int64_t codes = 0;
};

Corpus Load(const std::string& name) {
  Corpus corpus;
  std::vector<uint8_t> data;
  if (name == "executables") {
    data = Executables(SampleBytes());
  } else {
    std::filesystem::path path = std::filesystem::path(CorpusDir()) / (name + ".bin");
    data = ReadFile(path, SampleBytes());
    if (data.empty())
      corpus.why = path.string() + " missing: run make_corpus.sh or set DVX_BENCH_CORPUS";
  }
  if (data.empty() && corpus.why.empty()) corpus.why = "no data for " + name;
  for (size_t at = 0; at < data.size();) {
    uint16_t length = static_cast<uint16_t>(std::min<size_t>(kBlockBytes, data.size() - at));
    uint16_t packed;
    while ((packed = dvx::LzwPack(data.data() + at, length)) > dvx::kPackedAreaBytes) {
      // Packed size grows about in step with the length: start near the fit.
      unsigned guess = length * unsigned{dvx::kPackedAreaBytes} / packed / 1024 * 1024;
      length = static_cast<uint16_t>(std::max(1u, std::min(guess, length - 1024u)));
    }
    corpus.blocks.push_back({corpus.packed.size(), corpus.plain.size(), packed, length});
    corpus.packed.insert(corpus.packed.end(), dvx::PackedArea(), dvx::PackedArea() + packed);
    corpus.plain.insert(corpus.plain.end(), data.begin() + static_cast<ptrdiff_t>(at),
                        data.begin() + static_cast<ptrdiff_t>(at + length));
    corpus.codes += dvx::lzw::CodesIn(packed);
    at += length;
  }
  return corpus;
}

const Corpus& Get(const std::string& name) {
  static std::vector<std::pair<std::string, Corpus>> loaded;
  for (const auto& [n, c] : loaded)
    if (n == name) return c;
  loaded.emplace_back(name, Load(name));
  const Corpus& c = loaded.back().second;
  if (c.why.empty()) {
    std::fprintf(stderr, "%s: %zu blocks, %zu bytes packed to %zu, %.2f bytes per code\n",
                 name.c_str(), c.blocks.size(), c.plain.size(), c.packed.size(),
                 static_cast<double>(c.plain.size()) / static_cast<double>(c.codes));
  }
  return c;
}

// Unpacks every block of the corpus with one unpacker, as the restore does.
// `portable`: codes are read without SSSE3 even where the machine has it.
void BM_UnpackCorpus(benchmark::State& state, const std::string& name, bool portable) {
  const Corpus& corpus = Get(name);
  if (!corpus.why.empty()) {
    state.SkipWithError(corpus.why.c_str());
    return;
  }
  dvx::lzw::UsePortableCodeReader(portable || ForcedPortable());
  static dvx::LzwUnpacker unpacker;
  std::vector<uint8_t> out(kBlockBytes);
  bool ok = true;
  for (auto _ : state) {
    for (const Corpus::Block& b : corpus.blocks) {
      ok &=
          unpacker.Unpack(corpus.packed.data() + b.packedAt, b.packedLength, out.data(), b.length);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  // Checked outside the timed loop: every block must come back.
  for (const Corpus::Block& b : corpus.blocks) {
    ok &=
        unpacker.Unpack(corpus.packed.data() + b.packedAt, b.packedLength, out.data(), b.length) &&
        std::memcmp(out.data(), corpus.plain.data() + b.plainAt, b.length) == 0;
  }
  dvx::lzw::UsePortableCodeReader(false);
  if (!ok) state.SkipWithError("wrong output");
  SetCounters(state, static_cast<int64_t>(corpus.plain.size()), corpus.codes);
}

// memcpy of the same blocks into the same buffer.
void BM_MemcpyCorpus(benchmark::State& state, const std::string& name) {
  const Corpus& corpus = Get(name);
  if (!corpus.why.empty()) {
    state.SkipWithError(corpus.why.c_str());
    return;
  }
  std::vector<uint8_t> out(kBlockBytes);
  for (auto _ : state) {
    for (const Corpus::Block& b : corpus.blocks) {
      std::memcpy(out.data(), corpus.plain.data() + b.plainAt, b.length);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpus.plain.size()));
}

BENCHMARK_CAPTURE(BM_Pack, text, Data::Text);
BENCHMARK_CAPTURE(BM_Pack, binary, Data::Binary);
BENCHMARK_CAPTURE(BM_Pack, random, Data::Random);
BENCHMARK_CAPTURE(BM_Unpack, text, Data::Text);
BENCHMARK_CAPTURE(BM_Unpack, binary, Data::Binary);
BENCHMARK_CAPTURE(BM_Unpack, random, Data::Random);
BENCHMARK(BM_Memcpy);

BENCHMARK_CAPTURE(BM_UnpackCorpus, mixed, std::string("mixed"), false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, text, std::string("text"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, executables, std::string("executables"), false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, random, std::string("random"), false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, mixed_portable, std::string("mixed"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, text_portable, std::string("text"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, executables_portable, std::string("executables"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackCorpus, random_portable, std::string("random"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyCorpus, mixed, std::string("mixed"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyCorpus, text, std::string("text"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyCorpus, executables, std::string("executables"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyCorpus, random, std::string("random"))->Unit(benchmark::kMillisecond);

}  // namespace
