// What an image says about the state of its bytes. Archival disk images
// record which sectors the drive could not read (no bytes at all) and which
// it read only with a data error (bytes that failed their check); a
// ddrescue mapfile does the same byte by byte, and an image cut short has
// nothing past its end. The readers above the media layer see this per byte
// range, so that a byte is called good only when it was read and checked.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace dvx::platform {

enum class SectorState : uint8_t {
  Good,
  Suspect,     // read, but with a data error: the bytes are as read
  Unreadable,  // never read: the image holds no bytes for it
};

// A range of bytes [begin, end).
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;

  uint64_t Length() const { return end - begin; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The damaged ranges of a medium; every byte not marked is good. A byte
// marked twice keeps the worse state (unreadable over suspect).
class DamageMap {
 public:
  void Mark(uint64_t begin, uint64_t end, SectorState state);

  // The worst state of any byte in [begin, end); Good for an empty range.
  SectorState Worst(uint64_t begin, uint64_t end) const;
  // The ranges of `state` that meet [begin, end), clipped to it, in order;
  // adjacent ranges are merged.
  std::vector<ByteRange> Ranges(SectorState state, uint64_t begin, uint64_t end) const;
  // How many bytes are in `state` (Good is not counted: it is the rest).
  uint64_t Bytes(SectorState state) const;
  bool Empty() const { return ranges_.empty(); }

 private:
  struct Span {
    uint64_t end = 0;
    SectorState state = SectorState::Good;
  };
  void Set(uint64_t begin, uint64_t end, SectorState state);

  // begin -> span; the spans do not overlap, and adjacent ones of the same
  // state are joined.
  std::map<uint64_t, Span> ranges_;
};

}  // namespace dvx::platform
