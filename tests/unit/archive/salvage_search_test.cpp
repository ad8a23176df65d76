// Salvage's search for the stream on sets made to make it work hard: every
// offset a plausible start, chains that merge, chains that never fit. The
// work it reports must grow no faster than the bytes it searches, and what
// it places must still be right. Work units, not time, are measured here;
// bench/salvage_bench.cpp times the same shapes.
#include "archive/format/salvage_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"

namespace dvx::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void PutRecord(Bytes& out, uint16_t unpacked, uint16_t stored) {
  uint8_t bytes[kBlockRecordBytes];
  EncodeBlockRecord(BlockRecord{unpacked, stored}, bytes);
  out.insert(out.end(), bytes, bytes + kBlockRecordBytes);
}

// The header and directory of a set of files of these sizes.
Bytes Directory(const std::vector<uint32_t>& sizes) {
  uint32_t total = 0;
  for (uint32_t s : sizes) total += s;
  Bytes out(kHeaderBytes + kDirEntryBytes * sizes.size(), 0);
  EncodeHeader(ArchiveHeader{static_cast<uint16_t>(sizes.size()), total, {}}, out.data());
  for (size_t i = 0; i < sizes.size(); ++i) {
    DirEntry e;
    std::string name = "F" + std::to_string(i) + ".DAT";
    std::memcpy(e.name, name.data(), name.size());
    e.size = sizes[i];
    EncodeDirEntry(e, out.data() + kHeaderBytes + kDirEntryBytes * i);
  }
  return out;
}

// `count` raw blocks of `length` bytes of `fill`.
void PutRawBlocks(Bytes& out, size_t count, uint16_t length, uint8_t fill) {
  for (size_t i = 0; i < count; ++i) {
    PutRecord(out, length, length);
    out.insert(out.end(), length, fill);
  }
}

struct Outcome {
  SalvageReport report;
  SalvageSearchStats stats;
  uint64_t bytes = 0;  // of the set
};

Outcome SalvageBytes(const Bytes& set) {
  MemoryVolumes volumes({std::optional<Bytes>(set)});
  Outcome run;
  run.report = Salvage(volumes, nullptr, &run.stats);
  run.bytes = set.size();
  return run;
}

// A shape of set, `n` sets its length.
struct Shape {
  const char* name;
  std::function<Bytes(size_t n)> make;
};

std::vector<uint32_t> TenFiles() {
  return std::vector<uint32_t>(10, 1000);
}

const Shape kShapes[] = {
    {"a broken first record, then one-byte raw blocks",
     [](size_t n) {
       Bytes set = Directory(TenFiles());
       PutRecord(set, 0xFFFF, 0xFFFF);
       PutRawBlocks(set, n, 1, 'A');
       return set;
     }},
    {"the same of zero bytes",
     [](size_t n) {
       Bytes set = Directory(TenFiles());
       PutRecord(set, 0xFFFF, 0xFFFF);
       PutRawBlocks(set, n, 1, 0);
       return set;
     }},
    {"one-byte blocks that end in a broken record",
     [](size_t n) {
       Bytes set = Directory(TenFiles());
       PutRecord(set, 0xFFFF, 0xFFFF);
       PutRawBlocks(set, n, 1, 'A');
       PutRecord(set, 0xFFFF, 0xFFFF);
       return set;
     }},
    {"all alike: 500-byte blocks, which fit anywhere in 1000-byte files",
     [](size_t n) {
       Bytes set = Directory(TenFiles());
       PutRecord(set, 0xFFFF, 0xFFFF);
       PutRawBlocks(set, n / 100, 500, 0x01);
       PutRecord(set, 0xFFFF, 0xFFFF);
       return set;
     }},
    {"all alike: 7-byte blocks, which never fit 1000-byte files",
     [](size_t n) {
       std::vector<uint32_t> sizes(10, 100000);
       Bytes set = Directory(sizes);
       PutRecord(set, 0xFFFF, 0xFFFF);
       PutRawBlocks(set, n / 2, 7, 0xFF);
       PutRecord(set, 0xFFFF, 0xFFFF);
       return set;
     }},
    {"one-byte blocks, then one block that breaks every place but one",
     [](size_t n) {
       std::vector<uint32_t> sizes(10, 20000);
       Bytes set = Directory(sizes);
       PutRecord(set, 0xFFFF, 0xFFFF);
       PutRawBlocks(set, n, 1, 'A');
       PutRawBlocks(set, 1, 999, 'B');
       PutRecord(set, 0xFFFF, 0xFFFF);
       return set;
     }},
};

// The placement rule as plainly as it can be put: the blocks fill the files
// in order from `start`, none runs past its file, a block of no bytes only
// as an empty file's block; with toEnd they fill the last file.
bool Fits(const std::vector<uint32_t>& sizes, salvage::Placement start,
          const std::vector<uint16_t>& lengths, bool toEnd) {
  size_t file = start.file;
  uint64_t done = start.offset;
  if (file >= sizes.size() || (sizes[file] > 0 && done >= sizes[file])) return false;
  for (uint16_t u : lengths) {
    if (file >= sizes.size()) return false;
    const uint64_t remaining = sizes[file] - done;
    if (u > remaining || (u == 0 && remaining > 0)) return false;
    done += u;
    if (done == sizes[file]) {
      ++file;
      done = 0;
    }
  }
  return !toEnd || file == sizes.size();
}

// Where a chain lies, tried at every place: a chain that ends where the set
// ends, where it fits ending at the end of the last file; any other, where
// it fits at exactly one place at or after `lowest`, and only when it has as
// many bytes as the most one file has from `lowest` on.
std::optional<salvage::Placement> PlaceByTrying(const std::vector<uint32_t>& sizes,
                                                salvage::Placement lowest,
                                                const std::vector<uint16_t>& lengths,
                                                bool naturalEnd) {
  uint64_t total = 0;
  for (uint16_t u : lengths) total += u;
  auto atOrAfterLowest = [&](size_t f, uint32_t o) {
    return f > lowest.file || (f == lowest.file && o >= lowest.offset);
  };
  std::vector<salvage::Placement> places;
  uint64_t widest = 0;
  for (size_t f = lowest.file; f < sizes.size(); ++f) {
    const uint32_t low = f == lowest.file ? lowest.offset : 0;
    if (sizes[f] > 0) widest = std::max<uint64_t>(widest, sizes[f] - low);
    for (uint32_t o = 0; o < std::max<uint32_t>(sizes[f], 1); ++o) {
      if (atOrAfterLowest(f, o)) places.push_back({f, o});
    }
  }
  if (naturalEnd) {
    for (const salvage::Placement& p : places) {
      if (Fits(sizes, p, lengths, true)) return p;
    }
  }
  if (total < widest) return std::nullopt;
  std::optional<salvage::Placement> found;
  for (const salvage::Placement& p : places) {
    if (!Fits(sizes, p, lengths, false)) continue;
    if (found) return std::nullopt;
    found = p;
  }
  return found;
}

// The window works out where the chain from each of its blocks lies, for all
// of them at once; it must agree with trying every place, on random small
// sets (empty files among them) and chains (blocks of no bytes among them).
TEST(SalvageSearch, PlacementAgreesWithTryingEveryPlace) {
  std::mt19937 random(20240611);
  const salvage::ChainTail tails[] = {salvage::ChainTail::kBroken, salvage::ChainTail::kRanOut,
                                      salvage::ChainTail::kNaturalEnd};
  int placed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint32_t> sizes(1 + random() % 6);
    for (uint32_t& s : sizes) s = random() % 4 == 0 ? 0 : 1 + random() % 9;
    salvage::Placement lowest{random() % sizes.size(), 0};
    if (sizes[lowest.file] > 0)
      lowest.offset = static_cast<uint32_t>(random() % sizes[lowest.file]);
    std::vector<uint16_t> lengths(1 + random() % 12);
    for (uint16_t& u : lengths) u = random() % 5 == 0 ? 0 : static_cast<uint16_t>(1 + random() % 9);
    const salvage::ChainTail tail = tails[random() % 3];
    salvage::SlotLine line(sizes, lowest);
    salvage::ChainWindow window(StreamPosition{1, 0});
    for (size_t i = 0; i < lengths.size(); ++i) {
      window.Push(i + 1, lengths[i], true, StreamPosition{1, i + 2});
    }
    window.Stop(tail);
    uint64_t work = 0;
    for (size_t k = 0; k < lengths.size(); ++k) {
      ASSERT_TRUE(window.Seek(k + 1));
      const std::vector<uint16_t> rest(lengths.begin() + static_cast<long>(k), lengths.end());
      std::optional<salvage::Placement> expected =
          PlaceByTrying(sizes, lowest, rest, tail == salvage::ChainTail::kNaturalEnd);
      std::optional<salvage::Placement> got = window.Place(line, work, UINT64_MAX);
      ASSERT_EQ(expected.has_value(), got.has_value()) << "round " << round << ", block " << k;
      if (expected) {
        ++placed;
        EXPECT_EQ(expected->file, got->file) << "round " << round << ", block " << k;
        EXPECT_EQ(expected->offset, got->offset) << "round " << round << ", block " << k;
      }
    }
  }
  std::printf("%d chains placed\n", placed);
  EXPECT_GT(placed, 1000);
}

// Work grows with the bytes searched, not faster: doubling a set at most
// doubles the work (with slack for the fixed part: the files' 10,000 bytes
// or more that a chain must fill before it can be placed), no search gives
// up, and every shape stays under the units a byte salvage.h states.
TEST(SalvageSearch, WorkGrowsLinearlyOnAdversarialShapes) {
  constexpr uint64_t kSlack = 1 << 18;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    uint64_t previous = 0;
    for (size_t n : {4000u, 8000u, 16000u, 32000u}) {
      Outcome run = SalvageBytes(shape.make(n));
      std::printf("%s, n=%zu: %llu bytes, %llu units\n", shape.name, n,
                  static_cast<unsigned long long>(run.bytes),
                  static_cast<unsigned long long>(run.stats.work));
      EXPECT_EQ(run.stats.searches, 1u);
      EXPECT_EQ(run.stats.exhausted, 0u);
      EXPECT_LE(run.stats.work, kSalvageWorkSeen * run.bytes + kSlack);
      if (previous != 0) {
        EXPECT_LE(run.stats.work, previous * 22 / 10 + kSlack);
      }
      previous = run.stats.work;
    }
  }
}

// What the first shape gives back: the chain that ends where the set ends
// with exactly the files' bytes fills them, and nothing else is placed.
TEST(SalvageSearch, OneByteBlocksFillTheFilesFromTheEnd) {
  Outcome run = SalvageBytes(kShapes[0].make(16000));
  ASSERT_EQ(run.report.files.size(), 10u);
  for (const SalvagedFile& f : run.report.files) EXPECT_EQ(f.status, SalvageStatus::kOk);
}

// A stream dense with records of no bytes in a set with many empty files
// is the costly case (salvage.h): the search may give up there, but its work
// stays within the bound, and what it places is still checked.
TEST(SalvageSearch, RecordsOfNoBytesStayWithinTheBound) {
  const Shape shape = {"records of no bytes, with empty files in the set", [](size_t n) {
                         std::vector<uint32_t> sizes = TenFiles();
                         sizes.insert(sizes.begin() + 3, 40, 0);
                         Bytes set = Directory(sizes);
                         PutRecord(set, 0xFFFF, 0xFFFF);
                         for (size_t i = 0; i < n; ++i) {
                           PutRecord(set, 0, 0);
                           if (i % 3 == 0) PutRawBlocks(set, 1, 1, 0x41);
                         }
                         return set;
                       }};
  for (size_t n : {4000u, 16000u}) {
    Outcome run = SalvageBytes(shape.make(n));
    std::printf("%s, n=%zu: %llu bytes, %llu units\n", shape.name, n,
                static_cast<unsigned long long>(run.bytes),
                static_cast<unsigned long long>(run.stats.work));
    EXPECT_LE(run.stats.mostWork,
              kSalvageWorkPerByte * run.bytes + kSalvageWorkBase + kSalvageWorkStep);
  }
}

}  // namespace
}  // namespace dvx::testing
