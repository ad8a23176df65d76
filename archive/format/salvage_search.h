// Where in the files a chain of block records can lie: the arithmetic of
// salvage's search for the stream, apart from the reading.
//
// The search tries start offsets in stream order. The chains followed from
// neighbouring offsets are mostly the same chain: from the next record of a
// chain on, the chain is its own tail. So a chain is kept as a window that
// slides along it: the start offsets on it drop off the front as the search
// passes them, and records are read onto the back only as far as a start
// could still be placed. Where a chain can be placed is worked out once for
// each end the window has, for all of its starts at once (see Place), not
// once for each start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "archive/format/set_reader.h"

namespace dvx::salvage {

// Where the next block's bytes go: a file and an offset in it. The end of the
// set is {file count, 0}.
struct Placement {
  size_t file = 0;
  uint32_t offset = 0;
};

// The files from first to last as one line of slots. A byte of a file is a
// slot, and an empty file is one slot of its own, the place of the block of
// no bytes a packer writes for it; a block takes as many slots as it has
// bytes, and one when it has none. So every file and every block is at least
// one slot long and a place in the files is one number. A chain of blocks
// fits at a place when every file end it spans falls where one of its blocks
// ends, its blocks of no bytes lie exactly on the empty files, it starts at
// or after the lowest place and it ends at or before the end of the last
// file: the rule by which the blocks fill the files in order.
class SlotLine {
 public:
  SlotLine(const std::vector<uint32_t>& sizes, Placement lowest);

  size_t Files() const { return sizes_.size(); }
  size_t LowestFile() const { return lowestFile_; }
  // The first slot of `file`; of Files(), the end of the line.
  uint64_t Start(size_t file) const { return start_[file]; }
  uint64_t Slots(size_t file) const { return start_[file + 1] - start_[file]; }
  uint64_t End() const { return start_.back(); }
  bool Empty(size_t file) const { return sizes_[file] == 0; }
  uint64_t Low() const { return low_; }        // the slot of the lowest place
  uint64_t Room() const { return room_; }      // bytes from the lowest place to the end
  uint64_t Widest() const { return widest_; }  // the most bytes of one file from there on
  bool EmptyFileAt(uint64_t slot) const;       // an empty file's slot
  Placement At(uint64_t slot) const;           // slot < End()
  size_t FilesEndingBy(uint64_t slot) const;   // how many files end at or before it

 private:
  std::vector<uint32_t> sizes_;
  std::vector<uint64_t> start_;
  size_t lowestFile_ = 0;
  uint64_t low_ = 0;
  uint64_t room_ = 0;
  uint64_t widest_ = 0;
};

// How the window ends after its last block.
enum class ChainTail : uint8_t {
  kOpen,        // more may follow: not read yet
  kZeroCut,     // the next record has no bytes, one more than the chain may hold
  kBroken,      // the next record breaks the limits, or a volume ends inside it
  kRanOut,      // the data ran out: a volume is not there, or the last block is cut
  kNaturalEnd,  // ran out exactly at the end of the last volume there is
};

// One chain of records as a window over it. Block indices count from the
// chain's first block and do not change as the front drops off.
class ChainWindow {
 public:
  static uint64_t Key(StreamPosition at) { return (uint64_t{at.volume} << 48) | at.offset; }

  explicit ChainWindow(StreamPosition start) : next_(start) {}

  // Drops the blocks that start before `key`. True when the window now
  // starts at `key`: its first block is there, or it is empty and the next
  // record to read is there.
  bool Seek(uint64_t key);
  // A record read onto the back: where it starts, its unpacked length,
  // whether its data are all there, and where the next record starts.
  void Push(uint64_t key, uint16_t unpacked, bool whole, StreamPosition next);
  void Stop(ChainTail tail) { tail_ = tail; }
  // A window cut before a record of no bytes may read on once one of its
  // own has dropped off the front.
  void Reopen(size_t zerosAllowed);

  // Still of use to starts at or after `key`.
  bool Alive(uint64_t key) const;
  uint64_t HeadKey() const { return head_ < End() ? key_[head_ - base_] : Key(next_); }
  size_t Stored() const { return key_.size(); }

  ChainTail Tail() const { return tail_; }
  StreamPosition Next() const { return next_; }
  size_t Blocks() const { return key_.size() - (head_ - base_); }
  size_t Zeros() const { return zeros_.size() - zeroHead_; }
  uint64_t Bytes() const { return bytes_.back() - Bytes(head_); }
  bool FirstWhole() const;  // the first block's data are all there
  // The unpacked bytes of the window's first block, and of its largest.
  uint64_t FirstBlockBytes() const { return Blocks() == 0 ? 0 : Bytes(head_ + 1) - Bytes(head_); }
  uint64_t LargestBlockBytes() const;
  // The unpacked bytes of the window's k-th block (k < Blocks()).
  uint64_t BlockBytes(size_t k) const { return Bytes(head_ + k + 1) - Bytes(head_ + k); }
  bool Broken() const { return tail_ == ChainTail::kBroken || tail_ == ChainTail::kZeroCut; }

  // Where the chain from the window's first block lies in the files, when
  // that is certain: a chain that ends exactly where the last volume ends is
  // placed from the end of the files; any other only where it fits at
  // exactly one place, and it has at least as many bytes as the most one
  // file has from the lowest place on (a shorter one could lie anywhere
  // inside that file). Nothing while the window is open: its chain has
  // more bytes than the files have room for, or too many blocks.
  // `work` counts the steps taken (see salvage.h); past `workLimit` the
  // search for places stops, and nothing is placed.
  std::optional<Placement> Place(const SlotLine& line, uint64_t& work, uint64_t workLimit);

 private:
  uint64_t Bytes(size_t i) const { return bytes_[i - base_]; }
  uint64_t Slot(size_t i) const { return slots_[i - base_]; }
  size_t End() const { return base_ + key_.size(); }
  size_t FirstSlotAtLeast(int64_t slot, size_t from) const;
  size_t Activation(const SlotLine& line, int64_t anchor, size_t from, size_t limit,
                    uint64_t& work) const;
  void WorkOut(const SlotLine& line, uint64_t& work, uint64_t workLimit);

  // Block i (from base_ on) starts at key_[i]; bytes_[i] and slots_[i] are
  // the bytes and slots of the chain before it, bytes_[i + 1] after it.
  std::vector<uint64_t> key_;
  std::vector<uint64_t> bytes_ = {0};
  std::vector<uint64_t> slots_ = {0};
  std::vector<size_t> zeros_;  // indices of the blocks of no bytes, in order
  size_t zeroHead_ = 0;        // zeros_ before it have dropped off
  size_t base_ = 0;            // the index of key_[0]
  size_t head_ = 0;            // the window's first block
  StreamPosition next_;        // where the record after the last block starts
  ChainTail tail_ = ChainTail::kOpen;
  bool lastWhole_ = true;

  // Worked out for one end of the window (see WorkOut), for every first
  // block from `from_` on. anchor: slot of block i = anchor + Slot(i).
  struct Worked {
    bool valid = false;
    size_t end = 0;
    ChainTail tail = ChainTail::kOpen;
    size_t wideUntil = 0;  // first blocks before it have chains of Widest() bytes or more
    size_t first = 0;      // from this first block on, one anchor fits:
    int64_t anchor = 0;    // this one,
    size_t second = 0;     // and from this one on, two or more
    size_t fromEnd = 0;    // from this one on, the chain fits ending where the files end
    int64_t endAnchor = 0;
  } worked_;
};

// The chains kept over one search, found by the next start each has. Start
// offsets of chains that interleave are each met on their own chain; the
// windows kept hold at most kMaxBlocks blocks together, and the shortest
// (the cheapest to read again) go first.
class ChainSet {
 public:
  static constexpr size_t kMaxWindows = 256;
  static constexpr size_t kMaxBlocks = size_t{1} << 21;

  // The window whose first block starts at `at`, or a new empty one there.
  ChainWindow& At(StreamPosition at);
  // Drops windows other than `keep` while they hold too many blocks.
  void Trim(const ChainWindow& keep);

 private:
  void Drop(size_t slot);

  std::vector<std::unique_ptr<ChainWindow>> windows_;
  std::vector<size_t> free_;
  std::multimap<uint64_t, size_t> byHead_;  // head key -> slot
};

}  // namespace dvx::salvage
