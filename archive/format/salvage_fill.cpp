#include "archive/format/salvage_fill.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "archive/format/lzw_codes.h"
#include "archive/format/rules.h"
#include "archive/format/salvage_stream.h"

namespace dvx::salvage {
namespace {

// More places than this for one run, and it is taken to fit anywhere.
constexpr size_t kFitsCap = 16;
// The most blocks the files may need, and the most records kept.
constexpr size_t kMaxExpected = size_t{1} << 22;
constexpr size_t kMaxNodes = size_t{1} << 20;
// Packed bytes a record must have in its own volume for their codes to
// show it is one (random bytes break the codes within a few).
constexpr uint64_t kPrefixShown = 64;
// Packed bytes past a volume end whose codes show, decoding, that the volume
// is the right one (each code of random bytes makes a string of the right
// length by chance once in a few).
constexpr uint64_t kCodesShownAcross = 16;
// The most blocks in a row whose records alone are damaged that are found
// again from the bytes between the records around them.
constexpr size_t kMaxGapRun = 4;

// Bytes of a volume scanned at a time.
constexpr size_t kScanBytes = size_t{1} << 20;
constexpr int32_t kNone = -1;

// A stretch of one volume's bytes.
struct Piece {
  unsigned volume = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
};
using PieceList = std::vector<Piece>;

// The stretches of `stored` bytes from `from` on, volume after volume in
// their numbered order; false when a volume they need is not there.
bool Stretches(VolumeProvider& volumes, StreamPosition from, uint64_t stored, PieceList& pieces) {
  pieces.clear();
  unsigned v = from.volume;
  uint64_t at = from.offset;
  while (stored > 0) {
    if (v < 1 || v > kMaxVolumes) return false;
    const std::optional<uint64_t> size = volumes.VolumeSize(v);
    if (!size) return false;
    if (at >= *size) {
      at -= *size;
      ++v;
      continue;
    }
    const uint64_t take = std::min<uint64_t>(stored, *size - at);
    pieces.push_back(Piece{v, at, static_cast<uint32_t>(take)});
    at += take;
    stored -= take;
  }
  return true;
}

// A found block's stored bytes into `stored` (room for kMaxBlockBytes).
bool ReadStored(VolumeProvider& volumes, const FoundBlock& block, uint8_t* stored) {
  const BlockRecord& r = block.record;
  if (CheckBlockRecord(r) != BlockVerdict::kOk) return false;
  PieceList pieces;
  if (!Stretches(volumes, block.data, r.storedLength, pieces)) return false;
  size_t at = 0;
  for (const Piece& p : pieces) {
    size_t have = 0;
    while (have < p.length) {
      size_t got = 0;
      std::string why;
      if (!volumes.ReadVolume(p.volume, p.offset + have, stored + at + have, p.length - have, got,
                              why) ||
          got == 0) {
        return false;
      }
      have += got;
    }
    at += p.length;
  }
  return at == r.storedLength;
}

// One block the files need: where its bytes go and how many.
struct Expected {
  uint32_t file = 0;
  uint32_t offset = 0;
  uint16_t length = 0;
};

enum class Tail : uint8_t {
  kNext,        // a record follows: `next`
  kBroken,      // what follows is no record the files can have, or was not read soundly
  kRanOut,      // a volume the bytes or the next record need is not there
  kNaturalEnd,  // the bytes end exactly where the last volume there is ends
};

// A block whose record alone is damaged, shown by the records around it.
// Its bytes are handed on only when every one was read soundly; shown, it
// confirms the block before it ran into the volume it lies in.
struct Gap {
  FoundBlock block;
  bool sound = true;
};

// A record found in the volumes, and what follows it in volume order.
struct Node {
  unsigned volume = 0;
  uint64_t offset = 0;
  BlockRecord record;
  int32_t next = kNone;
  Tail tail = Tail::kBroken;
  bool linked = false;      // next and tail worked out
  bool whole = false;       // its stored bytes are all there
  bool sound = true;        // its record and stored bytes were read soundly
  bool crosses = false;     // its stored bytes run into another volume
  bool fills = false;       // they fill some volume from end to end
  unsigned lastVolume = 0;  // where they end
  uint64_t end = 0;
  uint8_t state = 0;  // fits: 0 not worked out, 1 being worked out, 2 done
  bool many = false;  // fits more than kFitsCap places
  uint8_t fitCount = 0;
  uint32_t fitsAt = 0;  // in the pool
};

class Filler {
 public:
  Filler(VolumeProvider& provider, const FillInput& input, uint64_t workLimit)
      : provider_(provider), volumes_(provider), input_(input), limit_(workLimit) {}

  FillResult Run();

 private:
  bool Expect(uint32_t block);
  bool Lay(uint32_t block);
  void Scan();
  bool Acceptable(const BlockRecord& r) const;
  uint32_t FirstFullBlock();
  uint32_t CommonBlock();
  std::vector<uint32_t> ExplainedBlocks();
  template <typename F>
  bool Chained(F&& f);
  int32_t NodeAt(unsigned volume, uint64_t offset);
  bool ReadRecord(unsigned volume, uint64_t offset, uint8_t* bytes, bool& sound);
  void Link(int32_t id);
  bool Pieces(const Node& n, PieceList& pieces);
  // Raw bytes that run on into another volume: they show nothing of it.
  static bool RawAcross(const Node& n) { return n.crosses && n.record.IsRaw(); }
  static StreamPosition DataStart(const Node& n) {
    return StreamPosition{n.volume, n.offset + kBlockRecordBytes};
  }
  void Fits(int32_t id);
  void SetFits(Node& n, const std::vector<uint32_t>& fits, bool many);
  bool Matches(int32_t id, uint32_t at);
  std::vector<uint32_t> AllWith(uint16_t length, bool& many) const;
  bool Decodes(const Node& n);
  bool Tight(const FoundBlock& b);
  bool TightBytes(const BlockRecord& r);
  bool SameBytes(const Node& a, const Node& b);
  bool Wanted(const Expected& e) const;
  bool Spent() const { return work_ > limit_; }
  bool Allows(const Node& n, uint32_t at) const;
  void Place(int32_t id, uint32_t at);
  void Propagate(int32_t id);
  void Anchor();
  void CutFirstRun();
  void Refit();
  bool CutAtOdds();
  void LeastBytes(std::vector<uint64_t>& least, std::vector<uint32_t>& packed);
  void OutOfStep();
  bool Uncarried(int32_t id) const {
    return static_cast<size_t>(id) < uncarried_.size() && uncarried_[static_cast<size_t>(id)];
  }
  void FirstBlock(uint64_t start);
  void Arithmetic();
  std::vector<unsigned> Order();
  std::optional<unsigned> NextVolume(unsigned x, unsigned& between);
  int32_t LastPlaced(unsigned x);
  bool EnteredInPlace(unsigned y);
  bool InStepElsewhere(unsigned x, unsigned y, uint64_t offset, uint64_t place);
  void Place1();
  bool Exclude();
  void Disorder();
  void Distant(const std::vector<int32_t>& order);
  void Backward();
  void Gaps();
  std::optional<uint32_t> RawPlace(int32_t anchor, int32_t x);
  std::optional<uint64_t> Distance(StreamPosition from, StreamPosition to);
  std::optional<Gap> Between(int32_t before, uint64_t i, int32_t x);
  bool RecordGone(StreamPosition at, uint16_t length);
  bool RecordOf(unsigned volume, uint64_t offset, uint16_t length) const;
  int32_t Known(unsigned volume, uint64_t offset) const;
  bool ReadWithError(StreamPosition at);
  bool BlockShown();
  void Mixed();
  void Displaced();
  std::vector<Gap> RawRun(int32_t before, uint64_t i, int32_t x, size_t k);
  uint64_t NominalPosition(unsigned volume, uint64_t offset) const;
  bool Claimable(int32_t id);
  bool FarConfirmed(int32_t id);
  bool EndPlaced();
  bool Stands(int32_t id);
  bool Shows(int32_t id);
  bool CodesDecode(unsigned volume, uint64_t data, uint16_t here, uint16_t length, uint16_t& made);
  bool HoldsRecord(unsigned volume);
  bool Evident(const Node& n);
  // A volume before the last there shorter than a full one by a record or
  // more (the packer closes one up to 3 bytes early when the next record
  // would not fit): bytes may be missing from it (a cut, or the last volume
  // mixed up with it).
  bool Short(unsigned v) const {
    return v < lastThere_ && volumes_.Size(v) + kBlockRecordBytes <= nominal_;
  }
  // A volume a block's bytes run out of shorter than a full one by any
  // bytes: the packer closes one early only between blocks, so it has lost
  // its end.
  bool Cut(unsigned v) const { return v < lastThere_ && volumes_.Size(v) < nominal_; }

  VolumeProvider& provider_;
  Stream volumes_;
  const FillInput& input_;
  uint64_t limit_;
  uint64_t work_ = 0;
  bool exhausted_ = false;

  std::vector<Expected> expected_;
  std::unordered_map<uint16_t, std::vector<uint32_t>> byLength_;
  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, int32_t> byKey_;
  std::vector<uint32_t> pool_;
  // Where each record is placed (kUnplaced), and whether two ways of
  // placing it disagreed.
  static constexpr int64_t kUnplaced = -1;
  std::vector<int64_t> placed_;
  std::vector<bool> disputed_;
  std::vector<bool> excluded_;       // left out of placing: they took part in a contradiction
  std::vector<bool> uncarried_;      // raw links not followed in fits: CutFirstRun, CutAtOdds
  std::vector<bool> contested_;      // per place: two records placed there with other bytes
  std::vector<int32_t> lastPlaced_;  // LastPlaced, per volume file; empty: to be worked out
  std::vector<uint64_t> rawBefore_;  // the stream bytes of expected_[0, j), all stored raw
  std::vector<bool> packedSeen_;     // per file: a block of it placed is packed
  bool disorder_ = false;            // the volumes show they are out of order
  uint64_t nominal_ = 0;             // the size the volumes but the last are taken to have
  unsigned lastThere_ = 0;           // the highest volume there
  uint32_t block_ = 0;               // the block length the places were worked out with
  uint8_t blockShown_ = 0;  // BlockShown: 0 not looked at since placing went on, 1 no, 2 yes
  std::vector<bool> mixed_ = std::vector<bool>(kMaxVolumes + 1, false);      // see Mixed()
  std::vector<bool> displaced_ = std::vector<bool>(kMaxVolumes + 1, false);  // see Displaced()
  std::vector<bool> outOfStep_ = std::vector<bool>(kMaxVolumes + 1, false);  // see OutOfStep()
  std::map<uint64_t, Gap> gapBlocks_;                                        // by place
  std::vector<int32_t> atPlace_;  // the record placed at each place (kNone; -2 two or disputed)
  std::vector<uint8_t> holds_ =
      std::vector<uint8_t>(kMaxVolumes + 1, 0);  // HoldsRecord: 0 not known

  LzwUnpacker unpacker_;
  std::unique_ptr<uint8_t[]> stored_{new uint8_t[kMaxBlockBytes]};
  std::unique_ptr<uint8_t[]> other_{new uint8_t[kMaxBlockBytes]};
  std::unique_ptr<uint8_t[]> output_{new uint8_t[kMaxBlockBytes]};
};

// The blocks the files need, in order, with blocks of `block` bytes; false
// when there are too many.
bool Filler::Expect(uint32_t block) {
  block_ = block;
  for (size_t f = 0; f < input_.sizes.size(); ++f) {
    const uint32_t size = input_.sizes[f];
    if (size == 0) {
      expected_.push_back({static_cast<uint32_t>(f), 0, 0});
    }
    for (uint64_t at = 0; at < size; at += block) {
      if (expected_.size() >= kMaxExpected) return false;
      const uint16_t length = static_cast<uint16_t>(std::min<uint64_t>(block, size - at));
      expected_.push_back({static_cast<uint32_t>(f), static_cast<uint32_t>(at), length});
    }
  }
  for (uint32_t j = 0; j < expected_.size(); ++j) {
    std::vector<uint32_t>& at = byLength_[expected_[j].length];
    if (at.size() <= kFitsCap) at.push_back(j);
  }
  return !expected_.empty();
}

// The records from the set's start, in the order the volumes are numbered:
// the first block shorter than what is left of its file is a full one, and
// its length the set's block length. 0 when none is met.
uint32_t Filler::FirstFullBlock() {
  unsigned v = 1;
  uint64_t at = kHeaderBytes + uint64_t{kDirEntryBytes} * input_.sizes.size();
  size_t file = 0;
  uint64_t done = 0;
  for (size_t k = 0; k < kMaxFiles * 2 && file < input_.sizes.size(); ++k) {
    ++work_;
    while (at >= volumes_.Size(v) && v < kMaxVolumes && volumes_.Usable(v + 1)) {
      at -= volumes_.Size(v);
      ++v;
    }
    uint8_t bytes[kBlockRecordBytes];
    bool sound = true;
    if (!ReadRecord(v, at, bytes, sound) || !sound) return 0;
    const BlockRecord r = DecodeBlockRecord(bytes);
    const uint64_t left = input_.sizes[file] - done;
    if (CheckBlockRecord(r) != BlockVerdict::kOk || r.unpackedLength > left) return 0;
    if (r.unpackedLength < left) return r.unpackedLength;
    ++file;
    done = 0;
    at += kBlockRecordBytes + r.storedLength;
  }
  return 0;
}

// Calls f(r, after) for every record anywhere in the volumes that keeps the
// limits and is followed, where its bytes end (through volume ends in their
// numbered order), by another that does. False when the work ran out.
template <typename F>
bool Filler::Chained(F&& f) {
  std::vector<uint8_t> chunk(kScanBytes + kBlockRecordBytes);
  for (unsigned v = 1; v <= volumes_.Highest(); ++v) {
    if (!volumes_.Usable(v)) continue;
    const uint64_t size = volumes_.Size(v);
    for (uint64_t base = 0; base + kBlockRecordBytes <= size; base += kScanBytes) {
      const size_t length =
          static_cast<size_t>(std::min<uint64_t>(size - base, kScanBytes + kBlockRecordBytes - 1));
      if (!volumes_.ReadIn(v, base, chunk.data(), length)) break;
      const uint64_t last = std::min<uint64_t>(base + kScanBytes, size - kBlockRecordBytes + 1);
      for (uint64_t offset = base; offset < last; ++offset) {
        if (++work_ > limit_) return false;
        const BlockRecord r = DecodeBlockRecord(chunk.data() + (offset - base));
        if (r.unpackedLength == 0 || CheckBlockRecord(r) != BlockVerdict::kOk) continue;
        uint64_t next = offset + kBlockRecordBytes + r.storedLength;
        unsigned nextVolume = v;
        while (nextVolume < kMaxVolumes && next >= volumes_.Size(nextVolume) &&
               volumes_.Usable(nextVolume + 1)) {
          next -= volumes_.Size(nextVolume);
          ++nextVolume;
        }
        uint8_t bytes[kBlockRecordBytes];
        bool sound = true;
        if (nextVolume == v && next + kBlockRecordBytes <= base + length) {
          std::memcpy(bytes, chunk.data() + (next - base), kBlockRecordBytes);
        } else if (!ReadRecord(nextVolume, next, bytes, sound)) {
          continue;
        }
        const BlockRecord after = DecodeBlockRecord(bytes);
        if (CheckBlockRecord(after) == BlockVerdict::kOk) f(r, after);
      }
    }
  }
  return true;
}

// The length most often shared by two records in a row anywhere in the
// volumes: the files' full blocks, which most blocks are. 0 when no two
// records in a row share a length.
uint32_t Filler::CommonBlock() {
  std::unordered_map<uint16_t, uint64_t> count;
  if (!Chained([&](const BlockRecord& r, const BlockRecord& after) {
        if (after.unpackedLength == r.unpackedLength) ++count[r.unpackedLength];
      })) {
    return 0;
  }
  uint32_t best = 0;
  uint64_t most = 0;
  for (const auto& [length, n] : count) {
    if (n > most || (n == most && length > best)) {
      best = length;
      most = n;
    }
  }
  return best;
}

// The lengths that records followed by another explain as the block
// length, best first: a record of length L followed by one of L, or of the
// length a file's last block has with blocks of L (a file's full blocks and
// its last one follow one another; two lengths a false record gives hardly
// ever do). Only the first kExplainFiles files are looked at for each pair.
std::vector<uint32_t> Filler::ExplainedBlocks() {
  constexpr size_t kExplainFiles = 64;
  const size_t files = std::min(kExplainFiles, input_.sizes.size());
  std::unordered_map<uint16_t, uint64_t> score;
  if (!Chained([&](const BlockRecord& r, const BlockRecord& after) {
        const uint32_t block = r.unpackedLength;
        const uint32_t next = after.unpackedLength;
        if (block > kMaxBlockBytes || next == 0 || next > block) return;
        bool explained = next == block;
        work_ += files / 8;
        for (size_t f = 0; f < files && !explained; ++f) {
          explained = input_.sizes[f] > block && input_.sizes[f] % block == next;
        }
        if (explained) ++score[static_cast<uint16_t>(block)];
      })) {
    return {};
  }
  std::vector<std::pair<uint64_t, uint32_t>> ranked;
  for (const auto& [block, n] : score) ranked.push_back({n, block});
  std::sort(ranked.begin(), ranked.end(), std::greater<>());
  std::vector<uint32_t> blocks;
  for (const auto& [n, block] : ranked) blocks.push_back(block);
  return blocks;
}

// A record the files can have: it keeps the limits and its unpacked length
// is one the files need.
bool Filler::Acceptable(const BlockRecord& r) const {
  return CheckBlockRecord(r) == BlockVerdict::kOk && byLength_.count(r.unpackedLength) != 0;
}

// The 4 bytes of a record at `offset` of `volume`; one that begins in the last
// bytes of a volume goes on at the start of the next.
bool Filler::ReadRecord(unsigned volume, uint64_t offset, uint8_t* bytes, bool& sound) {
  const uint64_t size = volumes_.Size(volume);
  if (offset >= size) return false;
  const size_t here = static_cast<size_t>(std::min<uint64_t>(kBlockRecordBytes, size - offset));
  if (!volumes_.ReadIn(volume, offset, bytes, here)) return false;
  sound = volumes_.Sound(volume, offset, here);
  if (here == kBlockRecordBytes) return true;
  const unsigned after = volume + 1;
  if (!volumes_.Usable(after) || volumes_.Size(after) < kBlockRecordBytes - here) return false;
  if (!volumes_.ReadIn(after, 0, bytes + here, kBlockRecordBytes - here)) return false;
  sound = sound && volumes_.Sound(after, 0, kBlockRecordBytes - here);
  return true;
}

// The record at `offset` of `volume` as a node, kept once; kNone when there
// is none the files can have there.
int32_t Filler::NodeAt(unsigned volume, uint64_t offset) {
  const uint64_t key = (uint64_t{volume} << 48) | offset;
  auto found = byKey_.find(key);
  if (found != byKey_.end()) return found->second;
  ++work_;
  uint8_t bytes[kBlockRecordBytes];
  bool sound = true;
  if (!ReadRecord(volume, offset, bytes, sound) || !sound) return kNone;
  const BlockRecord r = DecodeBlockRecord(bytes);
  if (!Acceptable(r)) return kNone;
  if (nodes_.size() >= kMaxNodes) {
    exhausted_ = true;
    return kNone;
  }
  Node n;
  n.volume = volume;
  n.offset = offset;
  n.record = r;
  nodes_.push_back(n);
  // Found while placing: unplaced, and in no contradiction yet.
  if (placed_.size() + 1 == nodes_.size()) placed_.push_back(kUnplaced);
  if (disputed_.size() + 1 == nodes_.size()) disputed_.push_back(false);
  if (excluded_.size() + 1 == nodes_.size()) excluded_.push_back(false);
  const int32_t id = static_cast<int32_t>(nodes_.size() - 1);
  byKey_.emplace(key, id);
  return id;
}

// Every offset of every volume there.
void Filler::Scan() {
  std::vector<uint8_t> chunk(kScanBytes + kBlockRecordBytes);
  for (unsigned v = 1; v <= volumes_.Highest(); ++v) {
    if (!volumes_.Usable(v)) continue;
    const uint64_t size = volumes_.Size(v);
    // Volume 1 holds the header and the directory before the first record.
    const uint64_t from =
        v == 1 ? kHeaderBytes + uint64_t{kDirEntryBytes} * input_.sizes.size() : 0;
    for (uint64_t base = from; base < size; base += kScanBytes) {
      const size_t length =
          static_cast<size_t>(std::min<uint64_t>(size - base, kScanBytes + kBlockRecordBytes - 1));
      if (!volumes_.ReadIn(v, base, chunk.data(), length)) break;
      const uint64_t last = std::min<uint64_t>(base + kScanBytes, size);
      for (uint64_t offset = base; offset < last; ++offset) {
        ++work_;
        if (Spent() || exhausted_) {
          exhausted_ = true;
          return;
        }
        if (offset + kBlockRecordBytes <= base + length) {
          const BlockRecord r = DecodeBlockRecord(chunk.data() + (offset - base));
          if (!Acceptable(r)) continue;
        }
        NodeAt(v, offset);
      }
    }
  }
}

// Where a node's stored bytes lie, volume after volume in their numbered
// order. False when a volume they need is not there.
bool Filler::Pieces(const Node& n, PieceList& pieces) {
  if (!Stretches(provider_, DataStart(n), n.record.storedLength, pieces)) return false;
  for (const Piece& p : pieces) {
    if (!volumes_.Usable(p.volume)) return false;
  }
  return true;
}

// What follows a node: the next record, or why there is none.
void Filler::Link(int32_t id) {
  if (nodes_[id].linked) return;
  nodes_[id].linked = true;
  const Node n = nodes_[id];
  PieceList pieces;
  Tail tail = Tail::kRanOut;
  int32_t next = kNone;
  bool whole = false;
  bool sound = true;
  bool crosses = false;
  bool fills = false;
  // Leaving a volume shorter than a full one, bytes may be missing there (a
  // cut volume): what lies after it in the next volume is not followed.
  bool there = Pieces(n, pieces);
  unsigned from = n.volume;
  for (const Piece& p : pieces) {
    for (unsigned v = from; v < p.volume; ++v) there = there && !Cut(v);
    from = p.volume;
  }
  if (there) {
    whole = true;
    unsigned v = n.volume;
    uint64_t end = n.offset + kBlockRecordBytes;
    if (end > volumes_.Size(v)) {
      end -= volumes_.Size(v);
      ++v;
      crosses = true;
    }
    for (const Piece& p : pieces) {
      sound = sound && volumes_.Sound(p.volume, p.offset, p.length);
      crosses = crosses || p.volume != n.volume;
      fills = fills || (p.offset == 0 && p.length == volumes_.Size(p.volume));
      v = p.volume;
      end = p.offset + p.length;
    }
    if (end < volumes_.Size(v)) {
      next = NodeAt(v, end);
      tail = next == kNone ? Tail::kBroken : Tail::kNext;
    } else if (v >= volumes_.Highest()) {
      tail = Tail::kNaturalEnd;
    } else if (volumes_.Usable(v + 1) && !Short(v)) {
      next = NodeAt(v + 1, 0);
      tail = next == kNone ? Tail::kBroken : Tail::kNext;
    }
  }
  // Packed bytes that decode in their own volume and not once they run on
  // into the next: that volume may be another place's, so what lies after
  // them there is not taken as their next.
  if (crosses && sound && next != kNone && !n.record.IsRaw() && !Decodes(n)) {
    const uint64_t data = n.offset + kBlockRecordBytes;
    uint16_t made = 0;
    if (data < volumes_.Size(n.volume) &&
        CodesDecode(n.volume, data, static_cast<uint16_t>(volumes_.Size(n.volume) - data),
                    n.record.unpackedLength, made)) {
      next = kNone;
      tail = Tail::kBroken;
    }
  }
  Node& m = nodes_[id];
  if (whole) {
    m.lastVolume = pieces.empty() ? n.volume : pieces.back().volume;
    m.end =
        pieces.empty() ? n.offset + kBlockRecordBytes : pieces.back().offset + pieces.back().length;
  }
  m.next = next;
  m.tail = tail;
  m.whole = whole;
  m.sound = sound;
  m.crosses = crosses;
  m.fills = fills;
}

// The places of the blocks of `length` bytes (many: more than kFitsCap).
std::vector<uint32_t> Filler::AllWith(uint16_t length, bool& many) const {
  auto found = byLength_.find(length);
  many = false;
  if (found == byLength_.end()) return {};
  if (found->second.size() > kFitsCap) {
    many = true;
    return {};
  }
  return found->second;
}

void Filler::SetFits(Node& n, const std::vector<uint32_t>& fits, bool many) {
  n.many = many;
  n.fitCount = static_cast<uint8_t>(fits.size());
  n.fitsAt = static_cast<uint32_t>(pool_.size());
  pool_.insert(pool_.end(), fits.begin(), fits.end());
  n.state = 2;
}

// Whether the run of records from `id` has exactly the lengths the files
// need from place `at` on (and, ending the set, ends where the files end).
bool Filler::Matches(int32_t id, uint32_t at) {
  for (int32_t k = id; k != kNone; k = nodes_[k].next) {
    ++work_;
    if (at >= expected_.size() || expected_[at].length != nodes_[k].record.unpackedLength) {
      return false;
    }
    if (nodes_[k].tail == Tail::kNaturalEnd && nodes_[k].whole) {
      return at + 1 == expected_.size();
    }
    if (Spent()) return false;
    if (Uncarried(k)) return true;
    ++at;
  }
  return true;
}

// The places where the run from `id` fits: worked out from the end of the
// run back, each record's places one before those of the record after it.
void Filler::Fits(int32_t id) {
  std::vector<int32_t> path;
  for (int32_t k = id; k != kNone && nodes_[k].state == 0; k = nodes_[k].next) {
    Link(k);
    nodes_[k].state = 1;
    path.push_back(k);
    if (Spent()) break;
  }
  for (size_t i = path.size(); i-- > 0;) {
    const int32_t k = path[i];
    Node& n = nodes_[k];
    const uint16_t length = n.record.unpackedLength;
    std::vector<uint32_t> fits;
    bool many = false;
    ++work_;
    if (n.tail == Tail::kNaturalEnd && n.whole) {
      if (expected_.back().length == length)
        fits.push_back(static_cast<uint32_t>(expected_.size() - 1));
    } else if (n.next == kNone || nodes_[n.next].state != 2 || Uncarried(k)) {
      fits = AllWith(length, many);
    } else {
      const Node& m = nodes_[n.next];
      if (m.many) {
        std::vector<uint32_t> all = AllWith(length, many);
        for (uint32_t j : all) {
          if (Matches(k, j)) fits.push_back(j);
        }
      } else {
        for (uint32_t f = 0; f < m.fitCount; ++f) {
          const uint32_t j = pool_[m.fitsAt + f];
          if (j >= 1 && expected_[j - 1].length == length) fits.push_back(j - 1);
        }
      }
    }
    SetFits(n, fits, many);
  }
}

bool Filler::Decodes(const Node& n) {
  if (n.record.IsRaw()) return true;
  FoundBlock b;
  b.record = n.record;
  b.data = DataStart(n);
  return Tight(b);
}

// Whether a packed block's stored bytes decode to exactly its length and
// need every code they hold: the packer writes no code it does not need, so
// bytes that decode with codes to spare are more than one block's.
bool Filler::Tight(const FoundBlock& b) {
  work_ += 2;
  return ReadStored(provider_, b, stored_.get()) && TightBytes(b.record);
}

// The same of the stored bytes in stored_.
bool Filler::TightBytes(const BlockRecord& r) {
  const unsigned codes = lzw::CodesIn(r.storedLength);
  if (codes == 0 || lzw::PackedLength(codes) != r.storedLength ||
      !unpacker_.Unpack(stored_.get(), r.storedLength, output_.get(), r.unpackedLength)) {
    return false;
  }
  return !HasSpareCode(unpacker_, stored_.get(), r.storedLength, output_.get(), r.unpackedLength);
}

bool Filler::SameBytes(const Node& a, const Node& b) {
  if (a.record.unpackedLength != b.record.unpackedLength ||
      a.record.storedLength != b.record.storedLength) {
    return false;
  }
  PieceList x;
  PieceList y;
  if (!Pieces(a, x) || !Pieces(b, y)) return false;
  auto gather = [&](const PieceList& pieces, uint8_t* out) {
    size_t at = 0;
    for (const Piece& p : pieces) {
      if (!volumes_.ReadIn(p.volume, p.offset, out + at, p.length)) return false;
      at += p.length;
    }
    return true;
  };
  return gather(x, stored_.get()) && gather(y, other_.get()) &&
         std::memcmp(stored_.get(), other_.get(), a.record.storedLength) == 0;
}

// Whether every byte of the block was lost by the walk.
bool Filler::Wanted(const Expected& e) const {
  if (e.length == 0 || e.file >= input_.lost.size()) return false;
  const std::vector<ByteRange>& lost = input_.lost[e.file];
  auto it = std::upper_bound(lost.begin(), lost.end(), uint64_t{e.offset},
                             [](uint64_t at, const ByteRange& r) { return at < r.end; });
  return it != lost.end() && it->begin <= e.offset && it->end >= uint64_t{e.offset} + e.length;
}

// Whether record n may lie at place `at`: its length is the one there, and
// the run after it allows it.
bool Filler::Allows(const Node& n, uint32_t at) const {
  if (at >= expected_.size() || expected_[at].length != n.record.unpackedLength) return false;
  if (n.state != 2 || n.many) return true;
  for (uint32_t f = 0; f < n.fitCount; ++f) {
    if (pool_[n.fitsAt + f] == at) return true;
  }
  return false;
}

void Filler::Place(int32_t id, uint32_t at) {
  if (excluded_[id]) return;
  if (placed_[id] == kUnplaced) {
    placed_[id] = at;
    Propagate(id);
  } else if (placed_[id] != at) {
    disputed_[id] = true;
  }
}

// A placed record places the records after it, each one place on, as far
// as each allows it.
void Filler::Propagate(int32_t id) {
  for (int32_t k = id; !Spent();) {
    Link(k);
    const int32_t next = nodes_[k].next;
    if (next == kNone || excluded_[next]) return;
    Fits(next);
    const uint64_t at = static_cast<uint64_t>(placed_[k]) + 1;
    if (!Allows(nodes_[next], static_cast<uint32_t>(at))) return;
    ++work_;
    if (placed_[next] != kUnplaced) {
      if (placed_[next] != static_cast<int64_t>(at)) disputed_[next] = true;
      return;
    }
    placed_[next] = static_cast<int64_t>(at);
    k = next;
  }
}

// The first record of the set lies just after the directory.
void Filler::Anchor() {
  const uint64_t start = kHeaderBytes + uint64_t{kDirEntryBytes} * input_.sizes.size();
  if (start >= volumes_.Size(1)) return;
  const int32_t first = NodeAt(1, start);
  if (first != kNone) {
    Fits(first);
    if (Allows(nodes_[first], 0)) {
      Place(first, 0);
      return;
    }
  }
  FirstBlock(start);
}

// The set's first record lies just after the directory, at the first place.
// Where the run from it does not fit the files from there, and it runs
// through raw bytes into another volume before the first record that does
// not fit, the last such link is not followed in working out where runs fit
// (the volume it runs into may be another place's, its records in step with
// the right one's): the fits are worked out again without it.
void Filler::CutFirstRun() {
  constexpr int kMostCuts = 4;
  const uint64_t start = kHeaderBytes + uint64_t{kDirEntryBytes} * input_.sizes.size();
  if (start >= volumes_.Size(1)) return;
  for (int cuts = 0; cuts < kMostCuts && !Spent(); ++cuts) {
    const int32_t first = NodeAt(1, start);
    if (first == kNone) return;
    Fits(first);
    if (Allows(nodes_[first], 0)) return;
    int32_t cut = kNone;
    bool mismatch = false;
    uint64_t at = 0;
    for (int32_t k = first; k != kNone && !Uncarried(k); k = nodes_[k].next, ++at) {
      ++work_;
      if (Spent()) return;
      Link(k);
      const Node& n = nodes_[k];
      if (at >= expected_.size() || expected_[at].length != n.record.unpackedLength ||
          (n.tail == Tail::kNaturalEnd && n.whole && at + 1 != expected_.size())) {
        mismatch = true;
        break;
      }
      if (RawAcross(n)) cut = k;
    }
    if (!mismatch || cut == kNone) return;
    uncarried_.resize(nodes_.size(), false);
    uncarried_[static_cast<size_t>(cut)] = true;
    Refit();
  }
}

// Where every run fits, worked out again (links cut since).
void Filler::Refit() {
  for (Node& n : nodes_) n.state = 0;
  pool_.clear();
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) Fits(id);
}

// Before each place: the fewest bytes the blocks before it take (a record
// each, and all the bytes of those of files stored raw: a block of theirs
// is placed, and none packed), and how many of them are of other files.
void Filler::LeastBytes(std::vector<uint64_t>& least, std::vector<uint32_t>& packed) {
  std::vector<bool> raw(input_.sizes.size(), false);
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
    if (placed_[id] != kUnplaced && !disputed_[id] && nodes_[id].record.IsRaw()) {
      raw[expected_[static_cast<size_t>(placed_[id])].file] = true;
    }
  }
  least.assign(expected_.size() + 1, 0);
  packed.assign(expected_.size() + 1, 0);
  for (size_t k = 0; k < expected_.size(); ++k) {
    const uint32_t f = expected_[k].file;
    const bool p = packedSeen_[f] || !raw[f];
    least[k + 1] = least[k] + kBlockRecordBytes + (p ? 1 : expected_[k].length);
    packed[k + 1] = packed[k] + (p ? 1 : 0);
  }
  work_ += expected_.size() + nodes_.size();
}

// The volumes whose first placed record lies closer to the placed record
// before it (no record placed between, in a volume before) than the blocks
// between take at the least, over the volumes in their numbered order, all
// there and none short (each may have been closed up to 3 bytes early): the
// volume does not go on from that one as its label says. Raw bytes running
// on into it, or out of it, are not taken by the label alone.
void Filler::OutOfStep() {
  outOfStep_.assign(kMaxVolumes + 1, false);
  std::vector<uint64_t> least;
  std::vector<uint32_t> packed;
  LeastBytes(least, packed);
  // From the set's first record, which lies just after the directory even
  // when it is damaged.
  StreamPosition x{1, kHeaderBytes + uint64_t{kDirEntryBytes} * input_.sizes.size()};
  size_t i = 0;
  for (size_t j = 0; j < atPlace_.size() && !Spent(); ++j) {
    const int32_t b = atPlace_[j];
    if (b < 0) continue;
    const StreamPosition y{nodes_[b].volume, nodes_[b].offset};
    if (x.volume < y.volume) {
      bool full = true;
      for (unsigned v = x.volume; v < y.volume && full; ++v) full = volumes_.Usable(v) && !Short(v);
      const std::optional<uint64_t> distance = full ? Distance(x, y) : std::nullopt;
      const uint64_t slack = uint64_t{kBlockRecordBytes - 1} * (y.volume - x.volume);
      if (distance && *distance + slack < least[j] - least[i]) outOfStep_[y.volume] = true;
    }
    x = y;
    i = j;
  }
}

// Two records placed in one volume whose places the bytes between them
// contradict: the later one placed at or before the earlier, or fewer bytes
// between them than the blocks between take at the least (a record each,
// and all the bytes of those of files stored raw), or, with only such
// blocks between, not exactly as many. A run that reached its place through
// raw bytes into another volume may have had it from that volume (one mixed
// up with the right one, its records in step): the links through raw bytes
// in each one's run are not followed from now on. False when none was cut.
bool Filler::CutAtOdds() {
  std::vector<int32_t> order;
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
    if (placed_[id] != kUnplaced && !disputed_[id] && !excluded_[id]) order.push_back(id);
  }
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return nodes_[a].volume != nodes_[b].volume ? nodes_[a].volume < nodes_[b].volume
                                                : nodes_[a].offset < nodes_[b].offset;
  });
  std::vector<uint64_t> least;
  std::vector<uint32_t> packed;
  LeastBytes(least, packed);
  std::vector<bool> walked(nodes_.size(), false);
  auto cut = [&](int32_t id) {
    bool any = false;
    for (int32_t k = id; k != kNone && !Spent(); k = nodes_[k].next) {
      ++work_;
      if (static_cast<size_t>(k) >= walked.size() || walked[static_cast<size_t>(k)]) break;
      walked[static_cast<size_t>(k)] = true;
      if (RawAcross(nodes_[k]) && !Uncarried(k)) {
        uncarried_.resize(nodes_.size(), false);
        uncarried_[static_cast<size_t>(k)] = true;
        any = true;
      }
    }
    return any;
  };
  bool any = false;
  for (size_t o = 1; o < order.size() && !Spent(); ++o) {
    const int32_t a = order[o - 1];
    const int32_t b = order[o];
    if (nodes_[a].volume != nodes_[b].volume) continue;
    const size_t i = static_cast<size_t>(placed_[a]);
    const size_t j = static_cast<size_t>(placed_[b]);
    const uint64_t distance = nodes_[b].offset - nodes_[a].offset;
    const bool odds = j <= i || distance < least[j] - least[i] ||
                      (packed[j] == packed[i] && distance != least[j] - least[i]);
    if (!odds) continue;
    const bool first = cut(a);
    const bool second = cut(b);
    any = any || first || second;
  }
  return any;
}

// The set's first block when its record alone is damaged: the record of the
// second lies where the first's bytes end, raw (exactly as many as it has)
// or packed (in volume 1, decoding tight, the one such place). The second's
// run must go on past it; the first comes back from the bytes between.
void Filler::FirstBlock(uint64_t start) {
  if (expected_.size() < 2) return;
  const Expected& e = expected_[0];
  const StreamPosition data{1, start + kBlockRecordBytes};
  auto second = [&](StreamPosition at) -> int32_t {
    while (at.offset >= volumes_.Size(at.volume) && at.volume < lastThere_ &&
           volumes_.Usable(at.volume + 1)) {
      at = StreamPosition{at.volume + 1, at.offset - volumes_.Size(at.volume)};
    }
    if (!volumes_.Usable(at.volume) || at.offset >= volumes_.Size(at.volume)) return kNone;
    const int32_t x = NodeAt(at.volume, at.offset);
    if (x == kNone || excluded_[x]) return kNone;
    Fits(x);
    Link(x);
    const Node& n = nodes_[x];
    const bool run = n.next != kNone || (n.tail == Tail::kNaturalEnd && n.whole);
    return run && Allows(n, 1) ? x : kNone;
  };
  FoundBlock b;
  b.file = e.file;
  b.offset = e.offset;
  b.at = StreamPosition{1, start};
  b.data = data;
  int32_t x = second(StreamPosition{1, data.offset + e.length});
  if (x != kNone) {
    b.record = BlockRecord{e.length, e.length};
    PieceList pieces;
    if (!Stretches(provider_, b.data, e.length, pieces)) return;
    bool sound = !ReadWithError(b.at);
    for (size_t k = 0; k < pieces.size(); ++k) {
      const Piece& p = pieces[k];
      if (!volumes_.Usable(p.volume)) return;
      if (k + 1 < pieces.size() && Cut(p.volume)) return;
      if (p.volume != 1 && p.volume != nodes_[x].volume && (disorder_ || HoldsRecord(p.volume))) {
        return;
      }
      sound = sound && volumes_.Sound(p.volume, p.offset, p.length);
    }
    Place(x, 1);
    gapBlocks_.emplace(0, Gap{b, sound});
    return;
  }
  // Packed: its bytes are fewer than it makes, and all in volume 1.
  constexpr unsigned kMostTries = 16;
  const uint64_t size = volumes_.Size(1);
  const uint64_t most = std::min<uint64_t>(
      {e.length - 1u, kMaxPackedBytes, size > data.offset ? size - data.offset : 0});
  if (ReadWithError(b.at)) return;
  unsigned tries = 0;
  int32_t found = kNone;
  for (uint64_t stored = 1; stored <= most && tries < kMostTries && !Spent(); ++stored) {
    ++work_;
    auto it = byKey_.find((uint64_t{1} << 48) | (data.offset + stored));
    if (it == byKey_.end()) continue;
    x = second(StreamPosition{1, data.offset + stored});
    if (x == kNone) continue;
    ++tries;
    b.record = BlockRecord{e.length, static_cast<uint16_t>(stored)};
    if (!volumes_.Sound(1, data.offset, stored) || !Tight(b)) continue;
    if (found != kNone) return;  // two places: neither
    found = x;
  }
  if (found == kNone) return;
  b.record = BlockRecord{e.length, static_cast<uint16_t>(nodes_[found].offset - data.offset)};
  Place(found, 1);
  gapBlocks_.emplace(0, Gap{b, true});
}

// Where a byte would lie in the stream were every volume before its own
// `nominal_` bytes long.
uint64_t Filler::NominalPosition(unsigned volume, uint64_t offset) const {
  return uint64_t{volume - 1} * nominal_ + offset;
}

// Where record x lies by raw stream arithmetic from the placed record
// `anchor`: the blocks between stored raw (a raw block takes as many bytes
// as it has), and the volumes but the last of one size, which a record
// found exactly where it then falls confirms. Nothing where the stream
// between may hold a packed block (a file of it has one placed packed).
std::optional<uint32_t> Filler::RawPlace(int32_t anchor, int32_t x) {
  const Node& a = nodes_[anchor];
  const Node& n = nodes_[x];
  if (placed_[anchor] == kUnplaced || !a.record.IsRaw() || !n.record.IsRaw()) return std::nullopt;
  if (a.volume != n.volume && (nominal_ == 0 || a.offset > nominal_ || n.offset > nominal_)) {
    return std::nullopt;
  }
  const uint64_t i = static_cast<uint64_t>(placed_[anchor]);
  const uint64_t from = a.volume == n.volume ? a.offset : NominalPosition(a.volume, a.offset);
  const uint64_t to = a.volume == n.volume ? n.offset : NominalPosition(n.volume, n.offset);
  const bool after = to > from;
  const uint64_t distance = after ? to - from : from - to;
  if (!after && distance > rawBefore_[i]) return std::nullopt;
  const uint64_t target = after ? rawBefore_[i] + distance : rawBefore_[i] - distance;
  ++work_;
  auto it = std::lower_bound(rawBefore_.begin(), rawBefore_.end(), target);
  if (it == rawBefore_.end() || *it != target) return std::nullopt;
  const uint64_t j = static_cast<uint64_t>(it - rawBefore_.begin());
  if (j >= expected_.size() || j == i) return std::nullopt;
  for (uint64_t k = std::min(i, j); k <= std::max(i, j); ++k) {
    if (packedSeen_[expected_[k].file]) return std::nullopt;
  }
  if (!Allows(n, static_cast<uint32_t>(j))) return std::nullopt;
  return static_cast<uint32_t>(j);
}

// Bytes of the volumes from `from` to `to`, over volumes all there in
// their numbered order.
std::optional<uint64_t> Filler::Distance(StreamPosition from, StreamPosition to) {
  if (to.volume < from.volume || (to.volume == from.volume && to.offset < from.offset)) {
    return std::nullopt;
  }
  uint64_t bytes = 0;
  for (unsigned v = from.volume; v < to.volume; ++v) {
    if (!volumes_.Usable(v)) return std::nullopt;
    bytes += volumes_.Size(v);
  }
  return bytes + to.offset - from.offset;
}

// The block at place i + 1, between record `before` (placed at i) and
// record x, or the set's end when x is kNone and it is the last block, when
// its own record is what is damaged: its stored bytes are the ones between,
// raw when there are exactly as many as it has, else packed and decoding to
// exactly its length.
std::optional<Gap> Filler::Between(int32_t before, uint64_t i, int32_t x) {
  Link(before);
  const Node& a = nodes_[before];
  const bool atEnd = x == kNone;
  if (!a.whole || (atEnd ? i + 2 != expected_.size() : i + 2 >= expected_.size())) {
    return std::nullopt;
  }
  const unsigned last = volumes_.Highest();
  if (atEnd && !volumes_.Usable(last)) return std::nullopt;
  const StreamPosition to = atEnd ? StreamPosition{last, volumes_.Size(last)}
                                  : StreamPosition{nodes_[x].volume, nodes_[x].offset};
  PieceList pieces;
  if (!Pieces(a, pieces)) return std::nullopt;
  StreamPosition record = DataStart(a);
  if (!pieces.empty()) record = {pieces.back().volume, pieces.back().offset + pieces.back().length};
  const std::optional<uint64_t> gap = Distance(record, to);
  if (!gap || *gap <= kBlockRecordBytes) return std::nullopt;
  const uint64_t stored = *gap - kBlockRecordBytes;
  const Expected& e = expected_[i + 1];
  if (stored > e.length) return std::nullopt;
  FoundBlock b;
  b.file = e.file;
  b.offset = e.offset;
  b.record = BlockRecord{e.length, static_cast<uint16_t>(stored)};
  b.at = record;
  b.data = StreamPosition{record.volume, record.offset + kBlockRecordBytes};
  if (!Stretches(provider_, b.data, stored, pieces)) return std::nullopt;
  bool sound = !ReadWithError(b.at);
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    if (!volumes_.Usable(p.volume)) return std::nullopt;
    // Bytes may be missing from a volume shorter than a full one (a cut, or
    // the last volume mixed up with another): none is run out of.
    if (k + 1 < pieces.size() && Cut(p.volume)) return std::nullopt;
    sound = sound && volumes_.Sound(p.volume, p.offset, p.length);
  }
  if (stored == e.length) {
    // Raw: the bytes prove nothing by themselves. The damaged record lies
    // in a's volume or x's, which their records place, or in a volume
    // without a record of its own where no other volume holds, at that
    // offset, a record of this block (as one mixed up with it would). Each
    // other volume the bytes run through must hold no record, as one mixed
    // up with another place's would.
    const bool placedVolume = record.volume == a.volume || (!atEnd && record.volume == to.volume);
    if (!BlockShown() || (!placedVolume && !RecordGone(record, e.length))) return std::nullopt;
    for (const Piece& p : pieces) {
      if (p.volume != to.volume && p.volume != a.volume && (disorder_ || HoldsRecord(p.volume))) {
        return std::nullopt;
      }
    }
    if (atEnd && last != a.volume && (disorder_ || HoldsRecord(last))) return std::nullopt;
    return Gap{b, sound};
  }
  if (!sound || stored == 0 || stored > kMaxPackedBytes || !Tight(b)) return std::nullopt;
  return Gap{b, true};
}

// Whether a record's bytes were read, but with a data error: its lengths
// may be wrong, and so may what they would have made of the block's bytes.
// A block found from the bytes between the records around it is then not
// handed on (it still shows where the stream goes on).
bool Filler::ReadWithError(StreamPosition at) {
  const uint64_t size = volumes_.Size(at.volume);
  if (at.offset >= size) return false;
  const uint64_t n = std::min<uint64_t>(kBlockRecordBytes, size - at.offset);
  return volumes_.Unsound(at.volume, at.offset, n) && !volumes_.Unreadable(at.volume, at.offset, n);
}

// Whether the record at `at` may be one damaged in place: its volume holds
// no record of its own, and no other volume holds, at that offset, a record
// of `length` (disks mixed up keep their records' offsets).
bool Filler::RecordGone(StreamPosition at, uint16_t length) {
  if (disorder_ || at.offset + kBlockRecordBytes > volumes_.Size(at.volume) ||
      HoldsRecord(at.volume)) {
    return false;
  }
  for (unsigned v = 1; v <= volumes_.Highest(); ++v) {
    if (v != at.volume && RecordOf(v, at.offset, length)) return false;
  }
  return true;
}

// Whether a record of `length` lies at `offset` of `volume` (every record was
// found by the scan: one look-up).
bool Filler::RecordOf(unsigned volume, uint64_t offset, uint16_t length) const {
  const int32_t id = Known(volume, offset);
  return id != kNone && nodes_[id].record.unpackedLength == length;
}

// The record already found at `offset` of `volume` (kNone: none).
int32_t Filler::Known(unsigned volume, uint64_t offset) const {
  auto found = byKey_.find((uint64_t{volume} << 48) | offset);
  return found == byKey_.end() ? kNone : found->second;
}

// Whether the block length the places were worked out with is shown by
// the records placed: one of a block not its file's last has that length,
// and the record after it is placed just after, both raw or decoding tight
// (false records in a pattern that repeats can follow one another). Raw
// bytes between records
// are taken by length alone, so the length must be the set's (a record
// overwritten before the first full block could have given another).
bool Filler::BlockShown() {
  if (blockShown_ != 0) return blockShown_ == 2;
  bool shown = false;
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !shown; ++id) {
    const int64_t j = placed_[id];
    if (j == kUnplaced || disputed_[id]) continue;
    const size_t place = static_cast<size_t>(j);
    const Node& n = nodes_[id];
    shown = n.record.unpackedLength == block_ && place + 1 < expected_.size() &&
            expected_[place + 1].file == expected_[place].file && n.next != kNone &&
            placed_[n.next] == j + 1 && !disputed_[n.next] && Decodes(n) && Decodes(nodes_[n.next]);
  }
  blockShown_ = shown ? 2 : 1;
  return shown;
}

// The k blocks at places i + 1 to i + k, between record `before` (placed
// at i) and record x (placed at i + k + 1), or the set's end when x is kNone
// and they are its last, when their records alone are damaged: there are
// exactly as many bytes between as the k records and the blocks stored raw
// take (a packed block is shorter), so each lies where the lengths before
// it put it. The same rules for the volumes as for one such block. Empty
// when they do not hold.
std::vector<Gap> Filler::RawRun(int32_t before, uint64_t i, int32_t x, size_t k) {
  Link(before);
  const Node& a = nodes_[before];
  const bool atEnd = x == kNone;
  if (!a.whole || k == 0 || i + k + 1 > expected_.size() ||
      (atEnd != (i + k + 1 == expected_.size()))) {
    return {};
  }
  const unsigned last = volumes_.Highest();
  if (atEnd && !volumes_.Usable(last)) return {};
  const StreamPosition to = atEnd ? StreamPosition{last, volumes_.Size(last)}
                                  : StreamPosition{nodes_[x].volume, nodes_[x].offset};
  PieceList pieces;
  if (!Pieces(a, pieces)) return {};
  StreamPosition record = DataStart(a);
  if (!pieces.empty()) record = {pieces.back().volume, pieces.back().offset + pieces.back().length};
  uint64_t need = 0;
  for (size_t m = 1; m <= k; ++m) need += kBlockRecordBytes + expected_[i + m].length;
  const std::optional<uint64_t> gap = Distance(record, to);
  if (!gap || *gap != need || !BlockShown()) return {};
  std::vector<Gap> run;
  for (size_t m = 1; m <= k; ++m) {
    while (record.offset >= volumes_.Size(record.volume) && record.volume < last) {
      record = StreamPosition{record.volume + 1, record.offset - volumes_.Size(record.volume)};
    }
    const Expected& e = expected_[i + m];
    const bool placedVolume = record.volume == a.volume || (!atEnd && record.volume == to.volume);
    if (!placedVolume && !RecordGone(record, e.length)) return {};
    FoundBlock b;
    b.file = e.file;
    b.offset = e.offset;
    b.record = BlockRecord{e.length, e.length};
    b.at = record;
    b.data = StreamPosition{record.volume, record.offset + kBlockRecordBytes};
    if (!Stretches(provider_, b.data, e.length, pieces)) return {};
    bool sound = !ReadWithError(b.at);
    for (size_t q = 0; q < pieces.size(); ++q) {
      const Piece& p = pieces[q];
      if (!volumes_.Usable(p.volume)) return {};
      const bool runsOn = q + 1 < pieces.size() || m < k || !atEnd;
      if (runsOn && Short(p.volume) && p.offset + p.length == volumes_.Size(p.volume)) {
        return {};
      }
      if (p.volume != to.volume && p.volume != a.volume && (disorder_ || HoldsRecord(p.volume))) {
        return {};
      }
      sound = sound && volumes_.Sound(p.volume, p.offset, p.length);
    }
    run.push_back(Gap{b, sound});
    if (!pieces.empty()) {
      record = {pieces.back().volume, pieces.back().offset + pieces.back().length};
    } else {
      record = b.data;
    }
  }
  if (atEnd && last != a.volume && (disorder_ || HoldsRecord(last))) return {};
  return run;
}

// Records no run placed, placed by where they lie from the nearest placed
// record before them or after them: by raw stream arithmetic, or, in one
// volume, with one block between whose record is damaged and whose stored
// bytes decode to exactly the length the files need there.
void Filler::Arithmetic() {
  blockShown_ = 0;
  std::vector<int32_t> order(nodes_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return nodes_[a].volume != nodes_[b].volume ? nodes_[a].volume < nodes_[b].volume
                                                : nodes_[a].offset < nodes_[b].offset;
  });
  for (int round = 0; round < 2; ++round) {
    // Forward, from the last placed record before each.
    int32_t last = kNone;
    for (int32_t x : order) {
      if (Spent()) return;
      if (placed_[x] != kUnplaced) {
        if (!disputed_[x]) last = x;
        continue;
      }
      if (last == kNone) continue;
      Fits(x);
      std::optional<uint32_t> at = RawPlace(last, x);
      const uint64_t i = static_cast<uint64_t>(placed_[last]);
      std::optional<Gap> gap;
      if (at && *at == i + 2) gap = Between(last, i, x);
      if (!at && Allows(nodes_[x], static_cast<uint32_t>(i + 2))) {
        gap = Between(last, i, x);
        if (gap && !gap->block.record.IsRaw()) at = static_cast<uint32_t>(i + 2);
      }
      if (!at) continue;
      Place(x, *at);
      if (placed_[x] != static_cast<int64_t>(*at) || disputed_[x]) continue;
      if (gap) gapBlocks_.emplace(i + 1, *gap);
      last = x;
    }
    // Backward, from the first placed record after each.
    int32_t first = kNone;
    for (size_t o = order.size(); o-- > 0;) {
      if (Spent()) return;
      const int32_t x = order[o];
      if (placed_[x] != kUnplaced) {
        if (!disputed_[x]) first = x;
        continue;
      }
      if (first == kNone) continue;
      Fits(x);
      std::optional<uint32_t> at = RawPlace(first, x);
      const uint64_t k = static_cast<uint64_t>(placed_[first]);
      std::optional<Gap> gap;
      if (at && *at + 2 == k) gap = Between(x, *at, first);
      if (!at && k >= 2 && Allows(nodes_[x], static_cast<uint32_t>(k - 2))) {
        gap = Between(x, k - 2, first);
        if (gap && !gap->block.record.IsRaw()) at = static_cast<uint32_t>(k - 2);
      }
      if (!at) continue;
      Place(x, *at);
      if (placed_[x] != static_cast<int64_t>(*at) || disputed_[x]) continue;
      if (gap) gapBlocks_.emplace(k - 1, *gap);
      first = x;
    }
    Distant(order);
    Backward();
  }
}

// Records still unplaced whose run goes on into a placed record: one place
// before it, as far as each allows it (placing runs forward only reaches
// the records after a placed one), and across a volume end only where
// packed bytes decode across it.
void Filler::Backward() {
  std::vector<std::vector<int32_t>> before(nodes_.size());
  std::vector<int32_t> work;
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
    const Node& n = nodes_[id];
    if (n.linked && n.tail == Tail::kNext && n.next != kNone) {
      before[static_cast<size_t>(n.next)].push_back(id);
    }
    if (placed_[id] != kUnplaced && !disputed_[id]) work.push_back(id);
  }
  while (!work.empty() && !Spent()) {
    const int32_t y = work.back();
    work.pop_back();
    const int64_t j = placed_[y];
    if (static_cast<size_t>(y) >= before.size() || j < 1 || disputed_[y]) continue;
    for (int32_t x : before[static_cast<size_t>(y)]) {
      ++work_;
      if (placed_[x] != kUnplaced || excluded_[x]) continue;
      if (!Allows(nodes_[x], static_cast<uint32_t>(j - 1))) continue;
      // Across a volume end only where the bytes show it: packed ones that
      // decode tight (raw ones could be another volume's, and would place
      // every record of it).
      if (nodes_[x].crosses && (nodes_[x].record.IsRaw() || !Decodes(nodes_[x]))) continue;
      Place(x, static_cast<uint32_t>(j - 1));
      if (placed_[x] == j - 1 && !disputed_[x]) work.push_back(x);
    }
  }
}

// Records still unplaced, by raw arithmetic from the placed records nearest
// them in the volumes around theirs (the nearest may lie in a volume mixed
// up with another): where those that give a place all give one, it stands.
void Filler::Distant(const std::vector<int32_t>& order) {
  constexpr unsigned kReach = 3;
  std::vector<std::vector<int32_t>> placedIn(kMaxVolumes + 1);
  for (int32_t id : order) {
    if (placed_[id] != kUnplaced && !disputed_[id]) placedIn[nodes_[id].volume].push_back(id);
  }
  for (int32_t x : order) {
    if (Spent()) return;
    if (placed_[x] != kUnplaced || !nodes_[x].record.IsRaw()) continue;
    Fits(x);  // before the reference: working out fits may add records
    const Node& n = nodes_[x];
    std::optional<uint32_t> agreed;
    bool clash = false;
    const unsigned low = n.volume > kReach ? n.volume - kReach : 1;
    const unsigned high = std::min(kMaxVolumes, n.volume + kReach);
    for (unsigned v = low; v <= high && !clash; ++v) {
      const std::vector<int32_t>& in = placedIn[v];
      // The last placed record before x in v and the first after it.
      auto after =
          v < n.volume ? in.end()
          : v > n.volume
              ? in.begin()
              : std::upper_bound(in.begin(), in.end(), n.offset,
                                 [&](uint64_t at, int32_t id) { return at < nodes_[id].offset; });
      std::vector<int32_t> anchors;
      if (after != in.begin() && v <= n.volume) anchors.push_back(*(after - 1));
      if (after != in.end() && v >= n.volume) anchors.push_back(*after);
      for (int32_t a : anchors) {
        std::optional<uint32_t> at = RawPlace(a, x);
        if (!at) continue;
        if (agreed && *agreed != *at) clash = true;
        agreed = at;
      }
    }
    if (!agreed || clash) continue;
    Place(x, *agreed);
  }
}

// Blocks whose record alone is damaged, between placed records two places
// apart, or the set's last one after a placed record.
void Filler::Gaps() {
  blockShown_ = 0;  // placed since it was last looked at
  std::vector<int32_t> at(expected_.size() + 1, kNone);
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
    if (placed_[id] == kUnplaced) continue;
    int32_t& slot = at[static_cast<size_t>(placed_[id])];
    slot = slot == kNone && !disputed_[id] ? id : -2;  // two for one place: neither
  }
  for (size_t i = 0; i + 2 < expected_.size() && !Spent(); ++i) {
    if (at[i] < 0 || at[i + 1] != kNone || at[i + 2] < 0 || gapBlocks_.count(i + 1) != 0) continue;
    std::optional<Gap> gap = Between(at[i], i, at[i + 2]);
    if (gap) gapBlocks_.emplace(i + 1, *gap);
  }
  // Runs of blocks whose records alone are damaged, all stored raw.
  const size_t n = expected_.size();
  for (size_t i = 0; i < n && !Spent(); ++i) {
    if (at[i] < 0) continue;
    size_t k = 0;
    while (i + 1 + k < n && at[i + 1 + k] == kNone && gapBlocks_.count(i + 1 + k) == 0 &&
           k < kMaxGapRun) {
      ++k;
    }
    const bool toEnd = i + 1 + k == n;
    if (k < 2 || (!toEnd && at[i + 1 + k] < 0)) continue;
    const std::vector<Gap> run = RawRun(at[i], i, toEnd ? kNone : at[i + 1 + k], k);
    for (size_t m = 0; m < run.size(); ++m) gapBlocks_.emplace(i + 1 + m, run[m]);
  }
  // The last block, between the record before it and the set's end.
  if (n >= 2 && at[n - 2] >= 0 && at[n - 1] == kNone && gapBlocks_.count(n - 1) == 0 && !Spent()) {
    std::optional<Gap> gap = Between(at[n - 2], n - 2, kNone);
    if (gap) gapBlocks_.emplace(n - 1, *gap);
  }
}

// Whether the volumes show they are out of order: the bytes of a placed
// block end, in their numbered order, where no record follows, and another
// volume holds, at that offset, the record of the block placed next.
void Filler::Disorder() {
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !disorder_; ++id) {
    if (placed_[id] == kUnplaced || disputed_[id]) continue;
    Link(id);
    const Node n = nodes_[id];  // a copy: NodeAt below adds records
    if (!n.whole || !n.crosses || n.tail == Tail::kNext) continue;
    for (unsigned u = 1; u <= volumes_.Highest() && !disorder_; ++u) {
      if (u == n.lastVolume || !volumes_.Usable(u) || n.end >= volumes_.Size(u)) continue;
      ++work_;
      const int32_t other = NodeAt(u, n.end);
      if (other == kNone) continue;
      if (static_cast<size_t>(other) >= placed_.size()) {
        placed_.resize(nodes_.size(), kUnplaced);
        disputed_.resize(nodes_.size(), false);
      }
      disorder_ = placed_[other] == placed_[id] + 1;
    }
  }
}

// The volume file whose bytes go on from where volume file x ends, shown by
// the block that runs out of x: where its bytes end in exactly one other
// volume file (directly, or raw over `between` whole volumes without records)
// lies a record whose run fits the places after it. Nothing when none or
// more than one do, or x's last block is not placed.
std::optional<unsigned> Filler::NextVolume(unsigned x, unsigned& between) {
  const int32_t last = LastPlaced(x);
  if (last == kNone) return std::nullopt;
  const Node n = nodes_[last];  // a copy: records are added below
  const uint64_t size = volumes_.Size(x);
  const uint64_t data = n.offset + kBlockRecordBytes;
  const uint64_t end = data + n.record.storedLength;
  if (data > size || end <= size || !volumes_.Sound(x, n.offset, size - n.offset)) {
    return std::nullopt;
  }
  uint64_t at = end - size;  // where the bytes end in the next volume file
  const uint64_t j = static_cast<uint64_t>(placed_[last]);
  if (j + 2 >= expected_.size()) return std::nullopt;
  // Raw bytes may fill whole volumes on the way, each of a full one's size
  // with no record of the files in it (which volume files those are is left
  // to the order).
  between = 0;
  if (n.record.IsRaw() && nominal_ != 0 && at >= nominal_) {
    constexpr uint64_t kMostBetween = 2;
    if (at / nominal_ > kMostBetween) return std::nullopt;
    between = static_cast<unsigned>(at / nominal_);
    at %= nominal_;
    unsigned empty = 0;
    for (unsigned v = 1; v <= volumes_.Highest(); ++v) {
      empty += v != x && volumes_.Usable(v) && volumes_.Size(v) == nominal_ &&
               volumes_.Sound(v, 0, nominal_) && !HoldsRecord(v);
    }
    if (empty < between) return std::nullopt;
  }
  const unsigned numbered = x + 1 + between;  // the volume file its label puts there
  std::optional<unsigned> found;
  int32_t first = kNone;
  for (unsigned y = 1; y <= volumes_.Highest(); ++y) {
    if (y == x || !volumes_.Usable(y) || volumes_.Size(y) < at + kBlockRecordBytes) continue;
    // Raw bytes show nothing by themselves: a volume file the one numbered
    // before it runs into, its bytes ending at a record there, is in its
    // own place, whatever record lies where x's bytes would end in it.
    if (n.record.IsRaw() && y != numbered && EnteredInPlace(y)) continue;
    ++work_;
    const int32_t m = NodeAt(y, at);
    if (m == kNone || excluded_[m]) continue;
    // A record the stream already places elsewhere is not the one after.
    if (static_cast<size_t>(m) < placed_.size() && placed_[m] != kUnplaced &&
        placed_[m] != static_cast<int64_t>(j + 1) && !disputed_[m]) {
      continue;
    }
    Fits(m);
    if (n.record.IsRaw() && y != numbered && nodes_[m].many && InStepElsewhere(x, y, at, j + 1)) {
      continue;
    }
    Link(m);
    if (!Allows(nodes_[m], static_cast<uint32_t>(j + 1))) continue;
    // The record after it there fits the place after, or, in the volume file
    // its label puts there (which shows no other order), its bytes leave it.
    const int32_t after = nodes_[m].next;
    if (after == kNone || nodes_[after].volume != y) {
      if (y != numbered || !nodes_[m].crosses) continue;
    } else {
      Fits(after);
      if (!Allows(nodes_[after], static_cast<uint32_t>(j + 2))) continue;
    }
    if (!n.record.IsRaw()) {
      // The packed bytes across the two volume files decode.
      if (!volumes_.ReadIn(x, data, stored_.get(), static_cast<size_t>(size - data)) ||
          !volumes_.ReadIn(y, 0, stored_.get() + (size - data), static_cast<size_t>(at))) {
        continue;
      }
      ++work_;
      if (!TightBytes(n.record)) continue;
    }
    if (found) return std::nullopt;  // two volume files would do
    found = y;
    first = m;
  }
  // The volume file found goes on from here: its records are placed from
  // the one where the bytes end, so that where it ends in turn is known.
  if (found) {
    Place(first, static_cast<uint32_t>(j + 1));
    lastPlaced_.clear();
  }
  return found;
}

// Whether a volume file other than x and y holds, at `offset`, a record
// placed somewhere other than `place`: volume files whose records lie at
// the same offsets (blocks of one length, in step with the volume size), so
// raw bytes ending there show nothing of which volume y holds.
bool Filler::InStepElsewhere(unsigned x, unsigned y, uint64_t offset, uint64_t place) {
  for (unsigned z = 1; z <= volumes_.Highest(); ++z) {
    if (z == x || z == y || !volumes_.Usable(z)) continue;
    const int32_t id = Known(z, offset);
    if (id != kNone && static_cast<size_t>(id) < placed_.size() && placed_[id] != kUnplaced &&
        !disputed_[id] && placed_[id] != static_cast<int64_t>(place)) {
      return true;
    }
  }
  return false;
}

// The placed record that lies furthest into volume file x (kNone: none).
// Worked out for every volume file in one pass over the records, again
// after anything is placed.
int32_t Filler::LastPlaced(unsigned x) {
  if (lastPlaced_.empty()) {
    lastPlaced_.assign(kMaxVolumes + 1, kNone);
    for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
      const Node& n = nodes_[id];
      if (n.volume > kMaxVolumes || placed_[id] == kUnplaced || disputed_[id]) continue;
      int32_t& last = lastPlaced_[n.volume];
      if (last == kNone || n.offset > nodes_[last].offset) last = id;
    }
  }
  return x <= kMaxVolumes ? lastPlaced_[x] : kNone;
}

// Whether the last placed block of the volume file numbered before y runs
// on into y and its bytes end there at a record placed just after it.
bool Filler::EnteredInPlace(unsigned y) {
  if (y < 2 || !volumes_.Usable(y - 1)) return false;
  const int32_t last = LastPlaced(y - 1);
  if (last == kNone) return false;
  Link(last);
  const Node& n = nodes_[last];
  const int32_t next = n.next;
  return n.tail == Tail::kNext && next != kNone && nodes_[next].volume == y &&
         placed_[next] == placed_[last] + 1 && !disputed_[next];
}

// Which volume each volume file holds: its own, unless the blocks that run
// across volume ends show another order (see FillResult::order).
std::vector<unsigned> Filler::Order() {
  lastPlaced_.clear();
  const unsigned highest = volumes_.Highest();
  std::vector<unsigned> next(highest + 1, 0);
  std::vector<unsigned> between(highest + 1, 0);
  bool moved = false;
  // In the order the volume files are numbered, and again for each one a
  // link leads into (its records now placed).
  std::vector<unsigned> work;
  for (unsigned x = highest; x >= 1; --x) work.push_back(x);
  for (size_t steps = 0; !work.empty() && steps < 4 * size_t{highest} && !Spent(); ++steps) {
    const unsigned x = work.back();
    work.pop_back();
    if (!volumes_.Usable(x) || next[x] != 0) continue;
    std::optional<unsigned> y = NextVolume(x, between[x]);
    if (!y) continue;
    next[x] = *y;
    moved = moved || *y != x + 1 + between[x];
    if (next[*y] == 0) work.push_back(*y);
  }
  if (!moved) return {};
  // Volume file 1 holds volume 1 (its directory says so); a volume file a
  // found link leads into from one whose place is known holds the volume
  // after that one's (and the whole volumes the link fills). A link out of
  // a volume file whose place is not known so places nothing.
  std::vector<unsigned> order(highest + 1, 0);
  std::vector<bool> known(highest + 1, false);
  for (unsigned v = 1; v <= highest; ++v) order[v] = v;
  known[1] = true;
  for (unsigned x = 1, steps = 0; x != 0 && next[x] != 0 && steps <= highest; ++steps) {
    const unsigned y = next[x];
    if (known[y]) return {};  // the links go round
    order[y] = order[x] + 1 + between[x];
    known[y] = true;
    x = y;
  }
  // One volume file for each volume, each within the set.
  std::vector<bool> taken(highest + 1, false);
  for (unsigned v = 1; v <= highest; ++v) {
    if (!known[v] || !volumes_.Usable(v)) continue;
    if (order[v] < 1 || order[v] > highest || taken[order[v]]) return {};
    taken[order[v]] = true;
  }
  // The others hold their own volume where it is free; one left over holds
  // the one volume left, if one is (more would be a guess).
  std::vector<unsigned> left;
  for (unsigned v = 1; v <= highest; ++v) {
    if (known[v] || !volumes_.Usable(v)) continue;
    if (!taken[v]) {
      order[v] = v;
      taken[v] = true;
    } else {
      left.push_back(v);
    }
  }
  if (!left.empty()) {
    std::vector<unsigned> free;
    for (unsigned v = 1; v <= highest; ++v) {
      if (!taken[v]) free.push_back(v);
    }
    if (left.size() != 1 || free.size() != 1) return {};
    order[left.front()] = free.front();
  }
  bool same = true;
  for (unsigned v = 1; v <= highest; ++v) same = same && (!volumes_.Usable(v) || order[v] == v);
  if (same) return {};
  return order;
}

// Whether a record could be one of the set's as far as its own volume
// shows: a raw one always; a packed one when its codes in that volume hold
// no fault (where a volume is mixed up with another, the codes after it are
// another place's).
bool Filler::Evident(const Node& n) {
  if (n.record.IsRaw()) return true;
  const uint64_t size = volumes_.Size(n.volume);
  const uint64_t data = n.offset + kBlockRecordBytes;
  if (data >= size) return true;
  const uint16_t here =
      static_cast<uint16_t>(std::min<uint64_t>(n.record.storedLength, size - data));
  ++work_;
  if (!volumes_.ReadIn(n.volume, data, stored_.get(), here)) return true;
  uint16_t made = 0;
  return unpacker_.UnpackPrefix(stored_.get(), here, lzw::CodesIn(here), output_.get(),
                                n.record.unpackedLength, made);
}

// Whether a record the files could have lies in `volume`.
bool Filler::HoldsRecord(unsigned volume) {
  if (holds_[volume] == 0) {
    holds_[volume] = 1;
    for (const Node& n : nodes_) {
      if (n.volume == volume && Evident(n)) {
        holds_[volume] = 2;
        break;
      }
    }
  }
  return holds_[volume] == 2;
}

// The volumes whose records are placed only in part: a record there runs
// on into a placed one, but cannot itself lie one place before it. The bytes
// of two disks mixed up may line up from some record on (blocks all of one
// length, in step) and not before: records placed there, and bytes running
// through, are not taken. So too the volume of raw bytes that run into a
// packed record of their own file.
void Filler::Mixed() {
  mixed_.assign(kMaxVolumes + 1, false);
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) {
    if (excluded_[id]) continue;
    Link(id);
    const int32_t next = nodes_[id].next;
    if (nodes_[id].tail != Tail::kNext || next == kNone) continue;
    const int64_t j = placed_[next];
    if (j == kUnplaced || disputed_[next]) continue;
    if (placed_[id] == j - 1) {
      // Raw bytes that run into another volume and end at a packed record
      // of the same file: that record is likely another volume's at the
      // same offset, and the raw records before it had their places from it.
      const Node& n = nodes_[id];
      if (n.crosses && n.record.IsRaw() && !nodes_[next].record.IsRaw() && j > 0 &&
          expected_[static_cast<size_t>(j)].file == expected_[static_cast<size_t>(j - 1)].file) {
        mixed_[n.volume] = true;
      }
      continue;
    }
    Fits(id);
    if (j > 0 && Allows(nodes_[id], static_cast<uint32_t>(j - 1))) continue;
    mixed_[nodes_[id].volume] = true;
    mixed_[nodes_[next].volume] = true;
  }
}

// Whether a placed record's block may be handed on: every byte read soundly
// and there, and bytes that run into another volume confirmed.
bool Filler::Claimable(int32_t id) {
  Link(id);
  const Node n = nodes_[id];  // a copy: confirming may add records
  if (disputed_[id] || !n.whole || !n.sound || mixed_[n.volume] || mixed_[n.lastVolume]) {
    return false;
  }
  if (!n.crosses) return true;
  if (!n.record.IsRaw()) {
    // Packed bytes that decode across a volume end show the next volume
    // right, when enough of them lie there for their codes to show it; a
    // few can decode by chance. Those need the record found where they end
    // placed just after, or the block after, its record damaged, found
    // there, or the set's end there.
    PieceList pieces;
    if (!Pieces(n, pieces)) return false;
    uint64_t past = 0;
    for (const Piece& p : pieces) past += p.volume != n.volume ? p.length : 0;
    if (past >= kCodesShownAcross) return true;
    const uint64_t j = static_cast<uint64_t>(placed_[id]);
    auto gap = gapBlocks_.find(j + 1);
    return n.tail == Tail::kNext ? placed_[n.next] == placed_[id] + 1 && !disputed_[n.next]
           : n.tail == Tail::kNaturalEnd
               ? j + 1 == expected_.size()
               : gap != gapBlocks_.end() && gap->second.block.at.volume == n.lastVolume &&
                     gap->second.block.at.offset == n.end;
  }
  // Raw bytes that run into another volume stand when the record found
  // where they end is placed just after. A volume they fill from end to end
  // holds no record to show it is the right one: it is taken as its label
  // says, as a walk of a sound set takes it, only when no record the files
  // could have lies in it (one would be another place's, its disk mixed up
  // with this one's) and no volume shows it is out of order.
  // Or they end exactly where the set ends, in a last volume they fill.
  // Or the block after, its record damaged, lies in that volume from where
  // these bytes end to a record placed after it: packed and decoding to
  // exactly its length, or raw and exactly as long.
  const uint64_t j = static_cast<uint64_t>(placed_[id]);
  auto gap = gapBlocks_.find(j + 1);
  // (Raw bytes ending at a packed record of their own file never get here:
  // Mixed() takes their volume as mixed up.)
  const bool confirmed =
      n.tail == Tail::kNext
          ? placed_[n.next] == placed_[id] + 1 && !disputed_[n.next] && Stands(n.next)
      : n.tail == Tail::kNaturalEnd
          ? n.fills && j + 1 == expected_.size()
          : (gap != gapBlocks_.end() && gap->second.block.at.volume == n.lastVolume &&
             gap->second.block.at.offset == n.end) ||
                FarConfirmed(id);
  if (!confirmed) return false;
  PieceList pieces;
  if (!Pieces(n, pieces)) return false;
  for (const Piece& p : pieces) {
    if (p.offset == 0 && p.length == volumes_.Size(p.volume) &&
        (disorder_ || displaced_[p.volume] || outOfStep_[n.volume] || HoldsRecord(p.volume))) {
      return false;
    }
  }
  return true;
}

// The volumes a placed record's broken tail shows mixed up: where its bytes
// end no record follows, and another volume holds, at that offset, a record
// of the length the block after it needs (disks mixed up keep their records'
// offsets). Neither is taken as its label says, even when its own record
// is too damaged to show it.
void Filler::Displaced() {
  displaced_.assign(kMaxVolumes + 1, false);
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) {
    if (placed_[id] == kUnplaced || disputed_[id]) continue;
    const Node& n = nodes_[id];
    const uint64_t j = static_cast<uint64_t>(placed_[id]);
    if (!n.linked || !n.whole || n.tail != Tail::kBroken || j + 1 >= expected_.size() ||
        n.end >= volumes_.Size(n.lastVolume)) {
      continue;
    }
    for (unsigned u = 1; u <= volumes_.Highest(); ++u) {
      if (u == n.lastVolume || !volumes_.Usable(u)) continue;
      ++work_;
      if (RecordOf(u, n.end, expected_[j + 1].length)) {
        displaced_[u] = true;
        displaced_[n.lastVolume] = true;
      }
    }
  }
  // And the volume of a record not placed, even one whose codes fail (a
  // corrupt block): where its bytes end no record follows, and another
  // volume holds there the record placed just after a block of its length.
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) {
    const Node& n = nodes_[id];
    if (placed_[id] != kUnplaced || !n.linked || !n.whole || n.tail != Tail::kBroken ||
        n.end >= volumes_.Size(n.lastVolume)) {
      continue;
    }
    for (unsigned u = 1; u <= volumes_.Highest(); ++u) {
      if (u == n.lastVolume || !volumes_.Usable(u)) continue;
      ++work_;
      const int32_t m = Known(u, n.end);
      if (m == kNone) continue;
      const int64_t j = placed_[m];
      if (j > 0 && !disputed_[m] &&
          expected_[static_cast<size_t>(j - 1)].length == n.record.unpackedLength) {
        displaced_[n.volume] = true;
      }
    }
  }
}

// Raw bytes that run into a volume where the record after them is damaged:
// the next record placed after them lies exactly where the raw blocks
// between put it (the block length shown, each volume between a full one),
// and it lies in the volume they end in, or that volume holds no record of
// its own and no other volume holds, where they end, the record of the
// block after them (as one mixed up with it would); and the records of the
// blocks between but that one lie where they fall in the volumes there.
bool Filler::FarConfirmed(int32_t id) {
  const Node& n = nodes_[id];
  const uint64_t j = static_cast<uint64_t>(placed_[id]);
  if (atPlace_.size() != expected_.size() || j + 1 >= expected_.size() || !BlockShown()) {
    return false;
  }
  for (uint64_t k = j + 2; k < expected_.size() && k <= j + 1 + kMaxGapRun; ++k) {
    const int32_t x = atPlace_[k];
    if (x == kNone) continue;
    if (x < 0) return false;
    const std::optional<uint32_t> at = RawPlace(id, x);
    if (!at) break;  // no arithmetic from here: the label alone may do
    if (*at != k) return false;
    // The arithmetic takes each volume between to be a full one: one there
    // that is short is another (a cut, or a disk mixed up with the last).
    // But the one the bytes end in may be a cut one, its bytes to where they
    // end there, when the set's end is placed in the last volume (so it is
    // not the last one mixed up).
    for (unsigned v = n.volume; v < nodes_[x].volume; ++v) {
      if (!volumes_.Usable(v) || !(v == n.volume ? Cut(v) : Short(v))) continue;
      if (v != n.lastVolume || v == n.volume || HoldsRecord(v) || !EndPlaced()) return false;
    }
    // The records of the blocks between but the first, where they fall in
    // a volume there, are there (another volume's bytes would hold none).
    const bool one = n.volume == nodes_[x].volume;
    if (!one && nominal_ == 0) return false;
    const uint64_t from = one ? n.offset : NominalPosition(n.volume, n.offset);
    for (uint64_t m = j + 2; m < k; ++m) {
      const uint64_t at = from + (rawBefore_[m] - rawBefore_[j]);
      const unsigned u = one ? n.volume : static_cast<unsigned>(at / nominal_) + 1;
      const uint64_t offset = one ? at : at % nominal_;
      if (u > kMaxVolumes || !volumes_.Usable(u) || offset + kBlockRecordBytes > volumes_.Size(u)) {
        continue;
      }
      if (!RecordOf(u, offset, expected_[m].length)) return false;
    }
    return n.lastVolume == nodes_[x].volume ||
           RecordGone(StreamPosition{n.lastVolume, n.end}, expected_[j + 1].length);
  }
  // No record placed after them shows where the stream goes on. The volume
  // they end in is taken as its label says, as a volume they fill would be:
  // it holds no record of its own (nor does another volume hold, where they
  // end, the record of the block after), and the block after cannot end in
  // it (its record after would be one there), nor can it be a short one;
  // the record of the block after that one is not placed; and where the
  // block after is packed, the bytes there begin with codes that decode.
  const unsigned last = n.lastVolume;
  const uint64_t size = volumes_.Size(last);
  if (displaced_[last] || Short(last) || outOfStep_[n.volume] || outOfStep_[last]) return false;
  // With the record after the damaged one placed, the bytes between did not
  // make that block (else it would confirm these): they are not its.
  if (j + 2 < expected_.size() && atPlace_[j + 2] >= 0) return false;
  // A block after them of a file stored packed begins with codes that decode.
  const Expected& after = expected_[j + 1];
  if (after.file < packedSeen_.size() && packedSeen_[after.file]) {
    const uint64_t data = n.end + kBlockRecordBytes;
    if (data + kPrefixShown > size) return false;
    const uint16_t here = static_cast<uint16_t>(
        std::min<uint64_t>({size - data, uint64_t{after.length}, kMaxPackedBytes}));
    uint16_t made = 0;
    if (!CodesDecode(last, data, here, after.length, made)) return false;
  }
  return n.end + kBlockRecordBytes + expected_[j + 1].length >= size &&
         RecordGone(StreamPosition{last, n.end}, expected_[j + 1].length);
}

// Whether the set's last block is placed in the last volume there, its
// bytes ending where that volume ends.
bool Filler::EndPlaced() {
  if (atPlace_.size() != expected_.size() || expected_.empty()) return false;
  const int32_t last = atPlace_.back();
  if (last < 0) return false;
  Link(last);
  const Node& n = nodes_[last];
  return n.volume == lastThere_ && n.tail == Tail::kNaturalEnd && n.whole;
}

// Whether a placed record shows more than its place, which the block before
// it may have given it: a raw one is as good as its place; a packed one
// shows it (see Shows), or, its own bytes damaged, one of the next records
// (up to kConfirmRecords), each placed one on from the one before, does.
bool Filler::Stands(int32_t id) {
  if (nodes_[id].record.IsRaw() || Shows(id)) return true;
  int32_t k = id;
  for (size_t step = 0; step < kConfirmRecords; ++step) {
    Link(k);
    const int32_t next = nodes_[k].next;
    if (nodes_[k].tail != Tail::kNext || next == kNone || excluded_[next] || disputed_[next] ||
        placed_[next] != placed_[k] + 1) {
      return false;
    }
    if (!nodes_[next].record.IsRaw() && Shows(next)) return true;
    k = next;
  }
  return false;
}

// Whether a packed record shows it is one by its bytes: they decode tight
// where they lie, or, running on into a volume that is not there, the ones
// in its own volume (kPrefixShown or more) decode.
bool Filler::Shows(int32_t id) {
  const Node n = nodes_[id];  // a copy: Decodes reads through the pool
  if (Decodes(n)) return true;
  const uint64_t size = volumes_.Size(n.volume);
  const uint64_t data = n.offset + kBlockRecordBytes;
  if (n.whole || data + kPrefixShown > size || data + n.record.storedLength <= size ||
      !volumes_.Sound(n.volume, n.offset, size - n.offset)) {
    return false;
  }
  uint16_t made = 0;
  return CodesDecode(n.volume, data, static_cast<uint16_t>(size - data), n.record.unpackedLength,
                     made) &&
         made < n.record.unpackedLength;
}

// Whether the `here` bytes at `data` of `volume`, the start of a packed
// block of `length`, decode as far as they go; `made` is what they make.
bool Filler::CodesDecode(unsigned volume, uint64_t data, uint16_t here, uint16_t length,
                         uint16_t& made) {
  ++work_;
  return volumes_.ReadIn(volume, data, stored_.get(), here) &&
         unpacker_.UnpackPrefix(stored_.get(), here, lzw::CodesIn(here), output_.get(), length,
                                made);
}

// One round of placing: the set's first record, the runs that fit one
// place, the records after placed ones, arithmetic, the blocks between.
void Filler::Place1() {
  Anchor();
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) {
    const Node& n = nodes_[id];
    // A record alone proves nothing: its run must have another record, or
    // end the set.
    const bool run = n.next != kNone || (n.tail == Tail::kNaturalEnd && n.whole);
    if (n.state == 2 && !n.many && n.fitCount == 1 && run) Place(id, pool_[n.fitsAt]);
  }
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
    if (placed_[id] != kUnplaced && !disputed_[id] && !nodes_[id].record.IsRaw()) {
      packedSeen_[expected_[static_cast<size_t>(placed_[id])].file] = true;
    }
  }
  Arithmetic();
  Disorder();
  Gaps();
}

// Leaves out, from the next round on, the records of every contradiction in
// this one's placing. False when there is none.
bool Filler::Exclude() {
  bool any = false;
  auto exclude = [&](int32_t id) {
    if (!excluded_[id]) {
      excluded_[id] = true;
      any = true;
    }
  };
  std::unordered_map<uint64_t, int32_t> owner;
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) {
    if (placed_[id] == kUnplaced) continue;
    if (disputed_[id]) {
      exclude(id);
      continue;
    }
    auto [it, fresh] = owner.emplace(static_cast<uint64_t>(placed_[id]), id);
    if (!fresh && !SameBytes(nodes_[it->second], nodes_[id])) {
      exclude(it->second);
      exclude(id);
      // Both the set's records as far as their own volumes show: the place
      // is contested.
      if (Evident(nodes_[it->second]) && Evident(nodes_[id])) {
        contested_[static_cast<size_t>(placed_[id])] = true;
      }
    }
    const int32_t next = nodes_[id].next;
    if (next != kNone && placed_[next] != kUnplaced && placed_[next] != placed_[id] + 1) {
      exclude(id);
      exclude(next);
    }
  }
  return any;
}

// Everything worked out afresh for blocks of `block` bytes: the places the
// files need, the records in the volumes, and where they are placed. False
// when the files need too many blocks.
bool Filler::Lay(uint32_t block) {
  expected_.clear();
  byLength_.clear();
  nodes_.clear();
  byKey_.clear();
  pool_.clear();
  placed_.clear();
  disputed_.clear();
  excluded_.clear();
  gapBlocks_.clear();
  holds_.assign(kMaxVolumes + 1, 0);
  nominal_ = 0;
  disorder_ = false;
  blockShown_ = 0;
  if (!Expect(block)) return false;
  contested_.assign(expected_.size(), false);
  rawBefore_.assign(expected_.size() + 1, 0);
  for (size_t j = 0; j < expected_.size(); ++j) {
    rawBefore_[j + 1] = rawBefore_[j] + kBlockRecordBytes + expected_[j].length;
  }
  packedSeen_.assign(input_.sizes.size(), false);
  unsigned lastThere = 0;
  for (unsigned v = 1; v <= volumes_.Highest(); ++v) {
    if (volumes_.Usable(v)) lastThere = v;
  }
  for (unsigned v = 1; v < lastThere; ++v) {
    if (volumes_.Usable(v)) nominal_ = std::max(nominal_, volumes_.Size(v));
  }
  lastThere_ = lastThere;
  Scan();
  // Where each record's run fits; a run that fits one place places its
  // records, and each placed record the ones after it.
  placed_.assign(nodes_.size(), kUnplaced);
  disputed_.assign(nodes_.size(), false);
  uncarried_.assign(nodes_.size(), false);
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) Fits(id);
  CutFirstRun();
  // Placing is done again, leaving out the records that took part in a
  // contradiction (two records for one place with other bytes, a record
  // placed two ways, a record whose next is placed anywhere but just after
  // it), until none is left: what a false record placed is undone with it.
  // Where the places found put records of one volume at odds with the bytes
  // between them, links through raw bytes are cut and it is all done again.
  constexpr int kMostPasses = 4;
  for (int pass = 0; pass < kMostPasses && !Spent(); ++pass) {
    excluded_.assign(nodes_.size(), false);
    for (int round = 0; round < 8 && !Spent(); ++round) {
      placed_.assign(nodes_.size(), kUnplaced);
      disputed_.assign(nodes_.size(), false);
      gapBlocks_.clear();
      packedSeen_.assign(input_.sizes.size(), false);
      disorder_ = false;
      blockShown_ = 0;
      Place1();
      placed_.resize(nodes_.size(), kUnplaced);
      disputed_.resize(nodes_.size(), false);
      excluded_.resize(nodes_.size(), false);
      if (!Exclude()) break;
    }
    if (pass + 1 == kMostPasses || !CutAtOdds()) break;
    Refit();
  }
  blockShown_ = 0;
  return true;
}

FillResult Filler::Run() {
  FillResult result;
  // The block length: the walk's, else the set's first full block, else the
  // length two records in a row most often share, else the one that explains
  // most records' lengths (see ExplainedBlock). Where the records placed
  // with one do not show it (an overwritten record can give a wrong one),
  // the next is tried; where none shows, the first stands.
  std::vector<uint32_t> tried;
  std::vector<uint32_t> explained;
  bool laid = false;
  for (size_t guess = 0; guess < 5 && !Spent(); ++guess) {
    uint32_t block = 0;
    switch (guess) {
      case 0:
        block = input_.blockBytes;
        break;
      case 1:
        block = FirstFullBlock();
        break;
      case 2:
        block = CommonBlock();
        break;
      default:
        if (guess == 3) explained = ExplainedBlocks();
        if (guess - 3 < explained.size()) block = explained[guess - 3];
    }
    if (block == 0 || block > kMaxBlockBytes ||
        std::find(tried.begin(), tried.end(), block) != tried.end()) {
      continue;
    }
    tried.push_back(block);
    laid = Lay(block);
    if (laid && BlockShown()) break;
  }
  if (tried.empty()) {
    return result;
  }
  if (!laid || !BlockShown()) {
    if (tried.size() > 1 && !Lay(tried.front())) return result;
    if (tried.size() == 1 && !laid) return result;
  }
  Mixed();
  Displaced();
  atPlace_.assign(expected_.size(), kNone);
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()); ++id) {
    if (placed_[id] == kUnplaced) continue;
    int32_t& slot = atPlace_[static_cast<size_t>(placed_[id])];
    slot = slot == kNone && !disputed_[id] ? id : -2;
  }
  OutOfStep();
  // The records placed where the walk lost every byte; two for one place
  // stand only when their bytes agree.
  std::unordered_map<uint32_t, std::vector<int32_t>> claims;
  for (int32_t id = 0; id < static_cast<int32_t>(nodes_.size()) && !Spent(); ++id) {
    if (placed_[id] == kUnplaced) continue;
    const uint32_t j = static_cast<uint32_t>(placed_[id]);
    if (!Wanted(expected_[j]) || !Claimable(id)) continue;
    claims[j].push_back(id);
  }
  std::vector<bool> taken(expected_.size(), false);
  for (auto& [j, ids] : claims) {
    if (Spent()) break;
    ids.erase(
        std::remove_if(ids.begin(), ids.end(), [&](int32_t id) { return !Decodes(nodes_[id]); }),
        ids.end());
    if (ids.empty()) continue;
    const Node& n = nodes_[ids.front()];
    bool agree = true;
    for (size_t i = 1; i < ids.size() && agree; ++i) agree = SameBytes(n, nodes_[ids[i]]);
    if (!agree) continue;
    FoundBlock b;
    b.file = expected_[j].file;
    b.offset = expected_[j].offset;
    b.record = n.record;
    b.at = StreamPosition{n.volume, n.offset};
    b.data = DataStart(n);
    result.blocks.push_back(b);
    taken[j] = true;
  }
  for (const auto& [j, gap] : gapBlocks_) {
    PieceList pieces;
    bool inMixed = mixed_[gap.block.at.volume] ||
                   !Stretches(provider_, gap.block.data, gap.block.record.storedLength, pieces);
    for (const Piece& p : pieces) {
      // Raw bytes rest on their place alone: none from a volume shown mixed up.
      inMixed =
          inMixed || mixed_[p.volume] ||
          (gap.block.record.IsRaw() && displaced_[p.volume] && p.volume != gap.block.at.volume);
    }
    if (gap.sound && !inMixed && !taken[j] && Wanted(expected_[j])) {
      taken[j] = true;
      result.blocks.push_back(gap.block);
    }
  }
  for (size_t j = 0; j < contested_.size() && j < expected_.size(); ++j) {
    const Expected& e = expected_[j];
    if (contested_[j] && e.length > 0 && !Wanted(e)) {
      result.contested.push_back(ContestedBlock{e.file, e.offset});
    }
  }
  result.order = Order();
  if (Spent()) {
    // Work out of bounds: nothing is placed that was not fully checked.
    result.order.clear();
    exhausted_ = true;
    result.blocks.clear();
  }
  std::sort(result.blocks.begin(), result.blocks.end(),
            [](const FoundBlock& a, const FoundBlock& b) {
              return a.file != b.file ? a.file < b.file : a.offset < b.offset;
            });
  result.work = work_;
  result.exhausted = exhausted_;
  return result;
}

}  // namespace

FillResult FillGaps(VolumeProvider& volumes, const FillInput& input, uint64_t workLimit) {
  return Filler(volumes, input, workLimit).Run();
}

bool ReadFound(VolumeProvider& volumes, const FoundBlock& block, LzwUnpacker& unpacker,
               uint8_t* stored, uint8_t* out) {
  const BlockRecord& r = block.record;
  if (!ReadStored(volumes, block, stored)) return false;
  if (r.IsRaw()) {
    std::memcpy(out, stored, r.unpackedLength);
    return true;
  }
  return unpacker.Unpack(stored, r.storedLength, out, r.unpackedLength);
}

}  // namespace dvx::salvage
