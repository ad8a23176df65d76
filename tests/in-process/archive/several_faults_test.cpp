// Sets with two or three faults at once: volumes deleted, cut, swapped
// (labels mixed up), packed blocks corrupted, records overwritten, sectors
// the medium could not read (a damage map, as a disk image gives), on
// seeded random sets of 4 to 12 volumes made by the packer. Nothing either
// the salvage or the plain walk reports good may differ from the original:
// that must hold in every case. How often the salvage loses nothing beyond
// the blocks the damage touched is measured for each combination of faults
// and printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"
#include "platform/media/damage_map.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/pack_set.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

using Volume = std::vector<uint8_t>;
using Volumes = std::vector<std::optional<Volume>>;

struct Placed {
  size_t file = 0;
  uint32_t fileOffset = 0;
  BlockRecord record;
  uint64_t streamAt = 0;  // the record's first byte, counted over all volumes
  uint64_t End() const { return streamAt + kBlockRecordBytes + record.storedLength; }
};

struct CleanSet {
  std::vector<std::string> contents;
  std::vector<Volume> volumes;
  std::vector<uint64_t> volumeStart;
  std::vector<Placed> blocks;
};

std::vector<Volume> Pack(const std::vector<std::string>& paths, const PackOptions& options) {
  std::string error;
  PackResult result;
  EXPECT_TRUE(PackSet(options, paths, error, &result)) << error;
  std::vector<Volume> volumes;
  for (const std::string& p : result.volumePaths) {
    const std::string bytes = ReadFile(p);
    volumes.emplace_back(bytes.begin(), bytes.end());
  }
  return volumes;
}

// 2 to 6 files of text or noise, packed or stored, in blocks of 31,744
// bytes or fewer, cut into 4 to 12 volumes.
CleanSet MakeSet(std::mt19937& random, const fs::path& dir) {
  CleanSet set;
  std::vector<std::string> paths;
  fs::create_directories(dir / "in");
  const size_t files = 2 + random() % 5;
  for (size_t i = 0; i < files; ++i) {
    const size_t size = 20000 + random() % 90000;
    const std::string name = "F" + std::to_string(i) + ".DAT";
    set.contents.push_back(random() % 2 ? Text(size, random()) : Binary(size, random()));
    WriteFile(dir / "in" / name, set.contents.back());
    paths.push_back((dir / "in" / name).string());
  }
  PackOptions options;
  options.outDir = (dir / "whole").string();
  options.store = random() % 3 == 0;
  const uint16_t blockSizes[] = {31744, 31744, 16384, 5000, 2048};
  options.blockBytes = blockSizes[random() % 5];
  options.volumeBytes = 0;
  uint64_t stream = 0;
  for (const Volume& v : Pack(paths, options)) stream += v.size();
  const uint64_t count = 4 + random() % 9;
  options.outDir = (dir / "set").string();
  options.volumeBytes = static_cast<uint32_t>(stream / count + 1 + random() % 512);
  set.volumes = Pack(paths, options);
  uint64_t at = 0;
  for (const Volume& v : set.volumes) {
    set.volumeStart.push_back(at);
    at += v.size();
  }
  Volumes memory(set.volumes.begin(), set.volumes.end());
  MemoryVolumes provider(memory);
  SetReader reader(provider);
  EXPECT_FALSE(reader.Open());
  SetBlock b;
  SetError e;
  while (reader.Next(b, e, false) == SetReader::Step::kBlock) {
    EXPECT_FALSE(b.error) << b.error.Message();
    set.blocks.push_back(
        {b.file, b.fileOffset, b.record, set.volumeStart[b.at.volume - 1] + b.at.offset});
  }
  EXPECT_FALSE(e) << e.Message();
  return set;
}

enum class FaultKind { kDelete, kCut, kSwap, kCorrupt, kOverwrite, kUnreadable };
constexpr const char* kFaultNames[] = {"delete",  "cut",       "swap",
                                       "corrupt", "overwrite", "unreadable"};
constexpr int kLastFault = static_cast<int>(FaultKind::kUnreadable);

// The damaged volumes, and the ranges of the clean stream the faults touched.
struct Damage {
  Volumes volumes;
  std::vector<ByteRange> touched;
  std::vector<unsigned> usedVolumes;      // volumes a fault has changed the shape of
  std::string what;                       // the faults, in words
  std::vector<unsigned> holds;            // volume file n holds volume holds[n - 1]
  std::vector<platform::DamageMap> maps;  // what the medium of volume file n could not read
};

// The damaged volumes as a provider, with their damage maps.
MemoryVolumes Provide(const Damage& d) {
  MemoryVolumes provider(d.volumes);
  for (size_t n = 0; n < d.maps.size(); ++n) {
    if (!d.maps[n].Empty()) provider.SetDamage(static_cast<unsigned>(n + 1), d.maps[n]);
  }
  return provider;
}

uint8_t& StreamByte(const CleanSet& set, Volumes& volumes, uint64_t at) {
  size_t v = 0;
  while (v + 1 < set.volumeStart.size() && set.volumeStart[v + 1] <= at) ++v;
  return (*volumes[v])[at - set.volumeStart[v]];
}

ByteRange WholeVolume(const CleanSet& set, unsigned v) {
  return {set.volumeStart[v - 1], set.volumeStart[v - 1] + set.volumes[v - 1].size()};
}

// Whether a block record starts in volume v of the clean set.
bool HoldsRecord(const CleanSet& set, unsigned v) {
  const ByteRange whole = WholeVolume(set, v);
  return std::any_of(set.blocks.begin(), set.blocks.end(), [&](const Placed& b) {
    return b.streamAt >= whole.begin && b.streamAt < whole.end;
  });
}

// The records that start in volume v of the clean set: offset in the
// volume and lengths.
std::vector<std::array<uint64_t, 3>> RecordsOf(const CleanSet& set, unsigned v) {
  const ByteRange whole = WholeVolume(set, v);
  std::vector<std::array<uint64_t, 3>> records;
  for (const Placed& b : set.blocks) {
    if (b.streamAt >= whole.begin && b.streamAt < whole.end) {
      records.push_back({b.streamAt - whole.begin, b.record.unpackedLength, b.record.storedLength});
    }
  }
  return records;
}

// A volume from 2 on that no fault has reshaped yet (0 when none is left).
unsigned FreeVolume(const CleanSet& set, std::mt19937& random, const Damage& d, unsigned lowest) {
  std::vector<unsigned> free;
  for (unsigned v = lowest; v <= set.volumes.size(); ++v) {
    if (std::find(d.usedVolumes.begin(), d.usedVolumes.end(), v) == d.usedVolumes.end()) {
      free.push_back(v);
    }
  }
  return free.empty() ? 0 : free[random() % free.size()];
}

// Applies one fault; false when the set has no place for it.
bool Apply(FaultKind kind, const CleanSet& set, std::mt19937& random, Damage& d) {
  switch (kind) {
    case FaultKind::kDelete: {
      const unsigned v = FreeVolume(set, random, d, 2);
      if (v == 0 || !d.volumes[v - 1]) return false;
      d.volumes[v - 1].reset();
      d.maps[v - 1] = platform::DamageMap();
      d.what += " delete " + std::to_string(v) + ";";
      d.touched.push_back(WholeVolume(set, v));
      d.usedVolumes.push_back(v);
      return true;
    }
    case FaultKind::kCut: {
      const unsigned v = FreeVolume(set, random, d, 2);
      if (v == 0 || v == set.volumes.size()) return false;
      const uint64_t size = set.volumes[v - 1].size();
      const uint64_t cut = random() % size;
      d.volumes[v - 1]->resize(cut);
      d.what += " cut " + std::to_string(v) + " at " + std::to_string(cut) + ";";
      d.touched.push_back({set.volumeStart[v - 1] + cut, WholeVolume(set, v).end});
      d.usedVolumes.push_back(v);
      return true;
    }
    case FaultKind::kSwap: {
      const unsigned a = FreeVolume(set, random, d, 2);
      if (a == 0) return false;
      d.usedVolumes.push_back(a);
      const unsigned b = FreeVolume(set, random, d, 2);
      if (b == 0) return false;
      // Two volumes of one size with records of the same lengths at the same
      // offsets (none at all, or blocks all of one length stored raw, in
      // step), swapped, leave every record where it was: nothing in the set
      // can show it.
      if (set.volumes[a - 1].size() == set.volumes[b - 1].size() &&
          RecordsOf(set, a) == RecordsOf(set, b)) {
        return false;
      }
      std::swap(d.volumes[a - 1], d.volumes[b - 1]);
      std::swap(d.holds[a - 1], d.holds[b - 1]);
      std::swap(d.maps[a - 1], d.maps[b - 1]);
      d.what += " swap " + std::to_string(a) + " " + std::to_string(b) + ";";
      d.touched.push_back(WholeVolume(set, a));
      d.touched.push_back(WholeVolume(set, b));
      d.usedVolumes.push_back(b);
      return true;
    }
    case FaultKind::kCorrupt: {
      std::vector<const Placed*> packed;
      for (const Placed& b : set.blocks) {
        if (!b.record.IsRaw()) packed.push_back(&b);
      }
      if (packed.empty()) return false;
      const uint64_t at = packed[random() % packed.size()]->streamAt + kBlockRecordBytes;
      StreamByte(set, d.volumes, at) |= 0xF0;  // the first code made a dictionary code
      d.what += " corrupt at stream byte " + std::to_string(at) + ";";
      d.touched.push_back({at, at + 1});
      return true;
    }
    case FaultKind::kOverwrite: {
      const Placed& b = set.blocks[random() % set.blocks.size()];
      bool changed = false;
      for (uint64_t i = 0; i < kBlockRecordBytes; ++i) {
        uint8_t& byte = StreamByte(set, d.volumes, b.streamAt + i);
        const uint8_t value = static_cast<uint8_t>(random());
        changed = changed || value != byte;
        byte = value;
      }
      d.touched.push_back({b.streamAt, b.streamAt + kBlockRecordBytes});
      d.what += " overwrite the record at stream byte " + std::to_string(b.streamAt) + ";";
      return changed;
    }
    case FaultKind::kUnreadable: {
      // One to four sectors of 512 bytes of one volume, after the
      // directory, that the medium could not read: the image gives zeros.
      constexpr uint64_t kSector = 512;
      const unsigned v = 1 + random() % set.volumes.size();
      const uint64_t size = set.volumes[v - 1].size();
      const uint64_t first = v == 1 ? set.blocks.front().streamAt / kSector + 1 : 0;
      const uint64_t sectors = (size + kSector - 1) / kSector;
      if (first >= sectors) return false;
      const uint64_t begin = (first + random() % (sectors - first)) * kSector;
      const uint64_t end = std::min(size, begin + (1 + random() % 4) * kSector);
      std::fill(d.volumes[v - 1]->begin() + static_cast<long>(begin),
                d.volumes[v - 1]->begin() + static_cast<long>(end), uint8_t{0});
      d.maps[v - 1].Mark(begin, end, platform::SectorState::Unreadable);
      d.touched.push_back({set.volumeStart[v - 1] + begin, set.volumeStart[v - 1] + end});
      d.what += " unreadable " + std::to_string(v) + " bytes " + std::to_string(begin) + "-" +
                std::to_string(end) + ";";
      return true;
    }
  }
  return false;
}

// Byte faults first, in the clean stream's places; then the faults that
// reshape volumes.
// Whether the damaged volume n holds a record of the clean set intact, at
// the offset it had in whichever clean volume its bytes came from.
bool HoldsIntactRecord(const CleanSet& set, const Damage& d, unsigned n) {
  const std::optional<Volume>& damaged = d.volumes[n - 1];
  if (!damaged) return false;
  for (const Placed& b : set.blocks) {
    for (unsigned v = 1; v <= set.volumes.size(); ++v) {
      const ByteRange whole = WholeVolume(set, v);
      if (b.streamAt < whole.begin || b.streamAt + kBlockRecordBytes > whole.end) continue;
      const uint64_t at = b.streamAt - whole.begin;
      const Volume& clean = set.volumes[v - 1];
      if (at + kBlockRecordBytes <= damaged->size() &&
          std::equal(clean.begin() + at, clean.begin() + at + kBlockRecordBytes,
                     damaged->begin() + at)) {
        return true;
      }
    }
  }
  return false;
}

// Where the faults together leave, in place of a volume without records,
// other bytes of its size without an intact record (disks mixed up, one of
// them with its only record overwritten), or two disks mixed up whose
// records were all overwritten: nothing in the set can show that volume is
// not the right one.
bool Undetectable(const CleanSet& set, const Damage& d) {
  for (unsigned n = 1; n <= set.volumes.size(); ++n) {
    const std::optional<Volume>& damaged = d.volumes[n - 1];
    if (!damaged || *damaged == set.volumes[n - 1]) continue;
    if (damaged->size() != set.volumes[n - 1].size() || HoldsIntactRecord(set, d, n)) continue;
    if (!HoldsRecord(set, n)) return true;
    // The volume file now holding volume n's bytes, as bare of records.
    for (unsigned m = 1; m <= d.holds.size(); ++m) {
      if (m != n && d.holds[m - 1] == n && d.holds[n - 1] != n && d.volumes[m - 1] &&
          !HoldsIntactRecord(set, d, m)) {
        return true;
      }
    }
  }
  return false;
}

bool MakeDamage(const CleanSet& set, std::mt19937& random, std::vector<FaultKind> kinds,
                Damage& d) {
  d.volumes.assign(set.volumes.begin(), set.volumes.end());
  d.holds.resize(set.volumes.size());
  d.maps.assign(set.volumes.size(), platform::DamageMap());
  for (unsigned v = 1; v <= set.volumes.size(); ++v) d.holds[v - 1] = v;
  auto reshapes = [](FaultKind k) { return k <= FaultKind::kSwap; };
  std::stable_partition(kinds.begin(), kinds.end(), [&](FaultKind k) { return !reshapes(k); });
  for (FaultKind k : kinds) {
    if (!Apply(k, set, random, d)) return false;
  }
  return !Undetectable(set, d);
}

class Collect : public SalvageSink {
 public:
  explicit Collect(const CleanSet& set) {
    for (const std::string& c : set.contents) files.emplace_back(c.size(), '\0');
  }
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    ASSERT_LT(file, files.size());
    ASSERT_LE(offset + bytes.size(), files[file].size());
    std::copy(bytes.begin(), bytes.end(), files[file].begin() + offset);
  }
  void Settled(size_t, const SalvagedFile&) override {}
  std::vector<std::string> files;
};

// The file ranges of the blocks whose record or data meet a touched range.
std::vector<std::vector<ByteRange>> Allowed(const CleanSet& set, const Damage& d) {
  std::vector<std::vector<ByteRange>> allowed(set.contents.size());
  for (const Placed& b : set.blocks) {
    for (const ByteRange& t : d.touched) {
      if (b.End() > t.begin && b.streamAt < t.end) {
        allowed[b.file].push_back({b.fileOffset, b.fileOffset + b.record.unpackedLength});
        break;
      }
    }
  }
  return allowed;
}

// The first byte of r that no allowed range covers (r.end when none).
uint64_t Uncovered(const ByteRange& r, const std::vector<ByteRange>& allowed) {
  uint64_t at = r.begin;
  for (const ByteRange& a : allowed) {
    if (a.begin <= at && a.end > at) at = a.end;
  }
  return std::min(at, r.end);
}

struct Outcome {
  bool truthful = true;
  bool ideal = true;
  std::string wrong;   // where the first byte reported good is wrong
  std::string loss;    // where the first loss beyond the damage is
  bool named = false;  // every volume file out of place said to hold what it holds
};

// Where byte `offset` of file `file` lies in the clean set.
std::string WhereInClean(const CleanSet& set, size_t file, uint64_t offset) {
  for (const Placed& b : set.blocks) {
    if (b.file == file && b.fileOffset <= offset &&
        offset < b.fileOffset + b.record.unpackedLength) {
      size_t v = 0;
      while (v + 1 < set.volumeStart.size() && set.volumeStart[v + 1] <= b.streamAt) ++v;
      return "block at volume " + std::to_string(v + 1) + " byte " +
             std::to_string(b.streamAt - set.volumeStart[v]) + " (" +
             (b.record.IsRaw() ? "raw " : "packed ") + std::to_string(b.record.unpackedLength) +
             "/" + std::to_string(b.record.storedLength) + ")";
    }
  }
  return "no block";
}

std::string Describe(const SalvageReport& report) {
  std::string text = "volumes:";
  for (VolumeState v : report.volumes) text += std::string(" ") + VolumeStateName(v);
  for (const SetError& e : report.faults)
    text += "\n    " + std::string(FaultName(e.fault)) + ": " + e.Message();
  return text;
}

// The salvage: every byte it does not call lost is the original's; whether
// it lost only what the damage touched.
Outcome SalvageOnce(const CleanSet& set, const Damage& d) {
  Outcome out;
  MemoryVolumes provider = Provide(d);
  Collect sink(set);
  const SalvageReport report = Salvage(provider, &sink);
  if (report.openError || report.files.size() != set.contents.size()) {
    return {false, false, "the set did not open: " + report.openError.Message(), ""};
  }
  const std::vector<std::vector<ByteRange>> allowed = Allowed(set, d);
  auto note = [&](bool& flag, const std::string& what) {
    std::string& why = &flag == &out.truthful ? out.wrong : out.loss;
    if (why.empty()) why = what + "\n    " + Describe(report);
    flag = false;
  };
  for (size_t i = 0; i < report.files.size(); ++i) {
    const SalvagedFile& f = report.files[i];
    const std::string& original = set.contents[i];
    auto check = [&](uint64_t from, uint64_t to) {
      for (uint64_t k = from; k < to; ++k) {
        if (sink.files[i][k] != original[k]) {
          note(out.truthful, "file " + std::to_string(i) + " byte " + std::to_string(k) +
                                 " is wrong but not lost: " + WhereInClean(set, i, k));
          return;
        }
      }
    };
    uint64_t at = 0;
    for (const ByteRange& r : f.lost) {
      check(at, r.begin);
      if (const uint64_t beyond = Uncovered(r, allowed[i]); beyond < r.end) {
        note(out.ideal, "file " + std::to_string(i) + " bytes " + std::to_string(r.begin) + "-" +
                            std::to_string(r.end) +
                            " lost beyond the damage: " + WhereInClean(set, i, beyond));
      }
      at = r.end;
    }
    check(at, original.size());
    if ((f.status == SalvageStatus::kOk) != f.lost.empty()) {
      note(out.truthful,
           "file " + std::to_string(i) + " has a status that does not fit its losses");
    }
  }
  // A volume file said to hold another volume must hold it.
  for (const MovedVolume& m : report.moved) {
    if (m.file < 1 || m.file > d.holds.size() || d.holds[m.file - 1] != m.holds) {
      note(out.truthful, "volume file " + std::to_string(m.file) + " said to hold volume " +
                             std::to_string(m.holds));
    }
  }
  out.named = true;
  for (unsigned v = 1; v <= d.holds.size(); ++v) {
    if (d.holds[v - 1] == v || !d.volumes[v - 1]) continue;
    out.named = out.named && std::any_of(report.moved.begin(), report.moved.end(),
                                         [&](const MovedVolume& m) { return m.file == v; });
  }
  out.ideal = out.ideal && out.truthful;
  return out;
}

// The plain walk: every block it delivers without an error is the
// original's bytes at the place it names. Empty when so.
std::string WalkWrong(const CleanSet& set, const Damage& d) {
  MemoryVolumes provider = Provide(d);
  SetReader reader(provider);
  if (reader.Open()) return {};
  SetBlock b;
  SetError e;
  while (reader.Next(b, e) == SetReader::Step::kBlock) {
    if (b.error) continue;
    const std::string& original = set.contents[b.file];
    if (b.fileOffset + b.data.size() > original.size() ||
        original.compare(b.fileOffset, b.data.size(), std::string(b.data.begin(), b.data.end())) !=
            0) {
      return "file " + std::to_string(b.file) + " block " + std::to_string(b.index) +
             " at volume " + std::to_string(b.at.volume) + " byte " + std::to_string(b.at.offset);
    }
  }
  return {};
}

std::string Shape(const CleanSet& set) {
  std::string text = std::to_string(set.contents.size()) + " files, volumes";
  for (const Volume& v : set.volumes) text += " " + std::to_string(v.size());
  return text;
}

struct Tally {
  unsigned runs = 0;
  unsigned truthful = 0;
  unsigned ideal = 0;
  unsigned swapped = 0;  // runs with disks mixed up
  unsigned named = 0;    // of them, with every volume file out of place named
  void Add(const Tally& t) {
    runs += t.runs;
    truthful += t.truthful;
    ideal += t.ideal;
    swapped += t.swapped;
    named += t.named;
  }
};

// Where every block of the clean set lies, for a case looked at alone.
std::string Layout(const CleanSet& set) {
  std::string text;
  for (const Placed& b : set.blocks) {
    size_t v = 0;
    while (v + 1 < set.volumeStart.size() && set.volumeStart[v + 1] <= b.streamAt) ++v;
    text += "    file " + std::to_string(b.file) + " at " + std::to_string(b.fileOffset) +
            ": volume " + std::to_string(v + 1) + " byte " +
            std::to_string(b.streamAt - set.volumeStart[v]) + " (stream " +
            std::to_string(b.streamAt) + "-" + std::to_string(b.End()) + ", " +
            (b.record.IsRaw() ? "raw " : "packed ") + std::to_string(b.record.unpackedLength) +
            "/" + std::to_string(b.record.storedLength) + ")\n";
  }
  return text;
}

std::string Names(const std::vector<FaultKind>& kinds) {
  std::string text;
  for (FaultKind k : kinds) text += (text.empty() ? "" : " + ") + std::string(kFaultNames[int(k)]);
  return text;
}

// Every combination of `count` faults (kinds in order, repeats allowed), on
// each of the sets, `runsPerSet` times: the salvage and the plain walk of
// each damaged set checked, the tally per combination printed.
Tally Combinations(const std::vector<CleanSet>& sets, std::mt19937& random, size_t count,
                   unsigned runsPerSet, const char* only) {
  Tally all;
  std::vector<int> kinds(count, 0);
  for (;;) {
    std::vector<FaultKind> faults;
    for (int k : kinds) faults.push_back(FaultKind(k));
    Tally tally;
    for (size_t s = 0; s < sets.size(); ++s) {
      for (unsigned r = 0; r < runsPerSet; ++r) {
        Damage d;
        if (!MakeDamage(sets[s], random, faults, d)) continue;
        const std::string which = Names(faults) + ", set " + std::to_string(s) + " run " +
                                  std::to_string(r) + " (" + Shape(sets[s]) + ";" + d.what + ")";
        if (only != nullptr && which.rfind(only, 0) != 0) continue;
        ++tally.runs;
        const Outcome o = SalvageOnce(sets[s], d);
        const std::string wrong = WalkWrong(sets[s], d);
        EXPECT_TRUE(o.truthful) << which << ": the salvage reported wrong bytes good: " << o.wrong;
        EXPECT_TRUE(wrong.empty())
            << which << ": the walk delivered a wrong block without an error: " << wrong;
        if (o.truthful && !o.ideal && std::getenv("DVX_SHOW_LOSS") != nullptr) {
          std::printf("%s: %s\n", which.c_str(), o.loss.c_str());
        }
        if ((!o.truthful || !o.ideal) && only != nullptr &&
            std::getenv("DVX_SHOW_LOSS") != nullptr) {
          std::printf("%s", Layout(sets[s]).c_str());
        }
        tally.truthful += o.truthful && wrong.empty();
        tally.ideal += o.ideal;
        const bool swapped = d.what.find("swap") != std::string::npos;
        tally.swapped += swapped;
        tally.named += swapped && o.named;
      }
    }
    if (tally.runs > 0 || only == nullptr) {
      std::printf("  %-32s: %3u runs, truthful %3u, ideal %3u\n", Names(faults).c_str(), tally.runs,
                  tally.truthful, tally.ideal);
    }
    all.Add(tally);
    // The next combination, kinds never decreasing.
    size_t at = count;
    while (at > 0 && kinds[at - 1] == kLastFault) --at;
    if (at == 0) break;
    ++kinds[at - 1];
    for (size_t i = at; i < count; ++i) kinds[i] = kinds[at - 1];
  }
  return all;
}

// DVX_SHOW_LOSS=1 prints where each case that is not ideal lost more;
// DVX_ONLY_CASE="delete + cut, set 2 run 1" runs only the cases so named
// (and with DVX_SHOW_LOSS, prints where their blocks lie in the clean set);
// DVX_TEST_SEED=N measures the sets of seed N in place of the seeds of
// record.
TEST(SeveralFaults, NothingReportedGoodIsWrongAndTheLossIsMeasured) {
  std::vector<unsigned> seeds = {1, 2, 3};
  if (const char* given = std::getenv("DVX_TEST_SEED")) {
    seeds = {static_cast<unsigned>(std::strtoul(given, nullptr, 10))};
  }
  Tally two;
  Tally three;
  for (unsigned seed : seeds) {
    SCOPED_TRACE("DVX_TEST_SEED=" + std::to_string(seed) + " replays this");
    std::mt19937 random(seed);
    TempDir temp;
    constexpr size_t kSets = 6;
    std::vector<CleanSet> sets;
    for (size_t s = 0; s < kSets; ++s) {
      sets.push_back(MakeSet(random, fs::path(temp.path()) / std::to_string(s)));
    }
    const char* only = std::getenv("DVX_ONLY_CASE");
    std::printf("seed %u, two faults:\n", seed);
    two.Add(Combinations(sets, random, 2, 2, only));
    std::printf("seed %u, three faults:\n", seed);
    three.Add(Combinations(sets, random, 3, 1, only));
  }
  std::printf("  two faults: %u runs, truthful %u, ideal %u; disks mixed up in %u, named in %u\n",
              two.runs, two.truthful, two.ideal, two.swapped, two.named);
  std::printf("  three faults: %u runs, truthful %u, ideal %u; disks mixed up in %u, named in %u\n",
              three.runs, three.truthful, three.ideal, three.swapped, three.named);
  // Truth holds in every case. How many lose nothing beyond the damage is
  // measured; these floors keep what the seeds of record reach.
  EXPECT_EQ(two.truthful, two.runs);
  EXPECT_EQ(three.truthful, three.runs);
  if (std::getenv("DVX_ONLY_CASE") == nullptr) {
    EXPECT_GE(two.ideal, 0.96 * two.runs);
    EXPECT_GE(three.ideal, 0.95 * three.runs);
  }
}

// One case of a seed's measurement, named as DVX_ONLY_CASE names it.
struct Case {
  unsigned seed;
  size_t faults;
  const char* name;
  const char* what;
};

// The case, measured once (the sets and faults of its seed made again).
Tally MeasureCase(const Case& c) {
  std::mt19937 random(c.seed);
  TempDir temp;
  std::vector<CleanSet> sets;
  for (size_t s = 0; s < 6; ++s) {
    sets.push_back(MakeSet(random, fs::path(temp.path()) / std::to_string(s)));
  }
  Tally all = Combinations(sets, random, 2, 2, c.faults == 2 ? c.name : "none");
  all.Add(Combinations(sets, random, 3, 1, c.faults == 3 ? c.name : "none"));
  return all;
}

std::string Replay(const Case& c) {
  return std::string(c.what) + ": DVX_TEST_SEED=" + std::to_string(c.seed) + " DVX_ONLY_CASE=\"" +
         c.name + "\"";
}

// The salvage and the plain walk are truthful in the case.
void ExpectTruthful(const Case& c) {
  SCOPED_TRACE(Replay(c));
  const Tally t = MeasureCase(c);
  EXPECT_EQ(t.runs, 1u);
  EXPECT_EQ(t.truthful, 1u);
}

// Cases of other seeds in which wrong bytes were once reported good.
TEST(SeveralFaults, CasesThatOnceWentWrongStayTruthful) {
  const Case cases[] = {
      // A false record in the bytes of a disk mixed up confirmed the raw
      // block running into it: it had its place from that block alone.
      {20, 3, "swap + swap + overwrite, set 4 run 0", "false record after a crossing"},
      // An overwritten record before the first full block gave the wrong
      // block length; the blocks between two placed records were cut by it.
      {55, 2, "overwrite + overwrite, set 0 run 1", "wrong block length"},
      // A record overwritten with a longer stored length: its packed block
      // made its length before its last code, and the plain walk took it.
      {64, 2, "overwrite + unreadable, set 3 run 0", "codes to spare"},
      // Two disks whose records line up from some record on (blocks of one
      // length stored raw): each one's records from there were placed in
      // the other's places.
      {58, 3, "swap + swap + overwrite, set 2 run 0", "disks in step from a record on"},
      // The last disk mixed up with one in the middle without records: the
      // bytes still add up to the end, and the records run on to it.
      {68, 2, "swap + unreadable, set 4 run 0", "last disk in the middle"},
      // Raw bytes whose next record is overwritten, confirmed by stream
      // arithmetic to a record placed further on: the disk they end in was
      // the last one mixed up with it (short), or one without records whose
      // place held records of the blocks between.
      {14, 2, "swap + overwrite, set 2 run 0", "arithmetic over a short disk"},
      {69, 3, "cut + swap + overwrite, set 4 run 0", "arithmetic over a disk mixed up"},
      // Arithmetic with a wrong block length, and a wrong block length shown
      // by false records in a pattern that repeats.
      {55, 2, "swap + swap, set 0 run 0", "arithmetic with a wrong block length"},
      {52, 2, "swap + corrupt, set 1 run 1", "false records showing a block length"},
      // A disk mixed up with one without records, its only record's block
      // corrupt from the first code: it read as one without records, and
      // raw bytes ran through it as its label said. Its record lies at the
      // offset where the stream, broken there, needs the next one.
      {32, 3, "delete + swap + corrupt, set 4 run 0", "a disk whose only record is corrupt"},
      // A packed block running into a disk mixed up failed to decode there;
      // the plain walk went on after it in that disk as if it were right.
      {116, 2, "delete + swap, set 1 run 1", "a corrupt block into a disk mixed up"},
      // Raw bytes ran into a disk mixed up whose record at the offset where
      // they end (packed, of the same length) was another place's.
      {85, 2, "swap + overwrite, set 2 run 1", "a packed record where raw bytes end"},
      // Raw bytes ran into a disk mixed up without records, their next record
      // overwritten; the record after that one was placed in the next disk,
      // but the bytes between did not make the block before it.
      {106, 3, "swap + overwrite + overwrite, set 0 run 0", "a label against the bytes after"},
      // Raw bytes of a disk mixed up ran into a packed record of their own
      // file at the same offset; the raw records before them were placed
      // from it.
      {85, 3, "swap + overwrite + unreadable, set 2 run 0", "raw records placed from a packed one"},
      // Raw bytes ran into a disk mixed up without records, their next record
      // overwritten: the packed block after them would have begun there.
      {101, 3, "cut + swap + overwrite, set 1 run 0", "no codes where a packed block begins"},
      // Raw bytes ran through a disk mixed up whose only record's block is
      // corrupt from its first code; where that block's bytes end, another
      // disk holds the record placed after a block of its length.
      {79, 3, "cut + swap + corrupt, set 4 run 0", "a corrupt record out of place"},
      // A packed block ran into a disk mixed up that holds, where its bytes
      // end, a record of the same lengths; the run through it fit one place
      // only (the other disk's file end), and the block's own records were
      // placed there. Its codes failed only past its volume's end.
      {116, 3, "cut + cut + swap, set 1 run 0", "a packed block into a disk in step"},
      // After a missing disk the walk took up the stream in a disk mixed up
      // whose raw bytes ran on to a record where the next disk's begin (two
      // crossings ending at one offset); the other disk's records, placed
      // by a file's end, give those places other bytes.
      {85, 2, "delete + swap, set 2 run 0", "a walk found again in a disk mixed up"},
      // The walk took up the stream at a false packed record inside a
      // block's record, whose stored bytes (unreadable ones among them) were
      // far more than codes enough for the few bytes it makes.
      {102, 3, "corrupt + unreadable + unreadable, set 2 run 0", "more codes than bytes"},
      // The first record overwritten, its stored length kept: the walk went
      // on after the corrupt block and placed the next one by the false
      // unpacked length.
      {147, 3, "overwrite + overwrite + overwrite, set 1 run 0", "a place from a corrupt block"},
      // A record overwritten with lengths whose stored bytes end at a record
      // further on: the walk placed the blocks after it by its length,
      // longer than its file's blocks.
      {205, 2, "overwrite + unreadable, set 4 run 1", "a block longer than its file's"},
      // A packed block ran into a disk mixed up that holds a record where
      // its bytes end; its codes failed only past its own volume's end, and
      // the plain walk went on in that disk.
      {174, 2, "delete + swap, set 1 run 1", "codes failing past a volume's end"},
      // A packed block whose last 4 bytes lay in a disk mixed up decoded to
      // its length all the same; the record after it was not there.
      {151, 3, "swap + unreadable + unreadable, set 3 run 0", "a few codes across decoding"},
      // Raw bytes ran out of disk 1 into disk 2, deleted; a disk in its own
      // place (the one before it runs into it soundly) held a record where
      // they would end there, and was taken as disk 2.
      {251, 2, "delete + delete, set 0 run 1", "a raw link into a disk in place"},
      {216, 3, "delete + delete + swap, set 5 run 0", "a raw link into a disk in place"},
      // The walk took up the stream in a disk mixed up: its chain ran on
      // through a packed block whose codes broke only past the volume's end,
      // into the records of the next disk, to the set's end.
      {259, 3, "swap + corrupt + unreadable, set 2 run 0", "a chain through codes breaking"},
      // Volumes exactly 11 raw blocks long: every disk's records lie at the
      // same offsets. Raw bytes out of disk 1 into disk 2, deleted, end at a
      // record of every other disk: one whose records the stream already
      // places elsewhere was taken as disk 2, and so was one in step with
      // another disk whose records are placed.
      {319, 2, "delete + delete, set 0 run 1", "a raw link to records placed elsewhere"},
      {319, 2, "delete + swap, set 0 run 1", "a raw link to a disk in step"},
      // The plain walk once delivered wrong bytes here, and the salvage
      // reported them good: raw bytes ran into a disk mixed up with one whose
      // records lie at the same offsets for a while; the run from the set's
      // first record through them fit only a later place (or, broken by
      // unreadable sectors, a run of the disk before did), and the records
      // of the right disk were placed there.
      {216, 3, "swap + swap + unreadable, set 5 run 0", "a disk in step for a few records"},
      {319, 2, "swap + unreadable, set 0 run 0", "the first run through a disk in step"},
      {349, 3, "delete + cut + swap, set 2 run 0", "the first run through a disk in step"},
      {319, 3, "swap + unreadable + unreadable, set 0 run 0", "a run at odds with its disk"},
      // The set's last block, raw, ran into the last disk mixed up with one
      // in the middle (of a full one's size): the files ended inside it.
      {324, 2, "delete + swap, set 1 run 0", "the files ending inside the last disk"},
      // A disk cut by one byte, which a disk closed early between blocks may
      // lack too: raw bytes ran out of it, and the records after them, one
      // byte on, were placed by stream arithmetic.
      {335, 2, "cut + swap, set 0 run 1", "raw bytes out of a disk one byte short"},
      // The first run broken by unreadable sectors; a later record of disk 1,
      // its raw bytes running into disk 2 and on into a disk in step, placed
      // far past where the bytes between put it from a record before it.
      {319, 3, "swap + overwrite + unreadable, set 0 run 0", "a place past the bytes between"},
      // Raw bytes out of a disk mixed up, into one without records, taken by
      // its label: the disk's records lie closer to the one placed before
      // them than the blocks between take (the right disk there was cut).
      {311, 3, "cut + cut + swap, set 5 run 0", "a disk closer than the blocks between"},
      // Two pairs of disks mixed up, two without records among them of one
      // size: raw bytes out of a disk whose record lies closer to the set's
      // first (overwritten) than the block between takes ran through the
      // wrong one of them to a record placed just after.
      {382, 3, "swap + swap + overwrite, set 4 run 0", "raw bytes through the wrong empty disk"},
  };
  for (const Case& c : cases) ExpectTruthful(c);
}

// Cases in which the salvage once lost bytes beyond the damage, now whole;
// disks mixed up in them are named.
TEST(SeveralFaults, CasesThatOnceLostMoreAreIdeal) {
  const Case cases[] = {
      // Disks 4 and 5 mixed up, 5 without records; raw bytes out of disk 1
      // fill disk 2 and end in disk 3, out of disk 3 fill one and end in
      // disk 4, which holds volume 5: the order follows the bytes over the
      // disks without records, and the one left over holds volume 4.
      {3, 2, "swap + corrupt, set 0 run 0", "a link over a disk without records"},
      // Raw bytes into a cut disk, its record where they end overwritten:
      // the stream arithmetic to the next record placed runs through the
      // cut disk at its full size, which it had (the last disk holds the
      // set's end, so it is not the last one mixed up).
      {4, 3, "cut + cut + overwrite, set 4 run 0", "arithmetic through a cut disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Replay(c));
    const Tally t = MeasureCase(c);
    EXPECT_EQ(t.runs, 1u);
    EXPECT_EQ(t.truthful, 1u);
    EXPECT_EQ(t.ideal, 1u);
    EXPECT_EQ(t.named, t.swapped);
  }
}

}  // namespace
}  // namespace dvx::testing
