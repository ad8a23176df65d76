// What damage to a block's stored bytes costs its unpacked bytes. The media
// layer says which bytes of a volume were never read (unreadable: the bytes
// given for them mean nothing) and which were read with a data error
// (suspect: used as read). A raw block loses exactly its unreadable bytes.
// A packed block is good up to the first code that uses a damaged byte:
// a code never read, or read wrongly, changes every string after it, so
// from there to the block's end its bytes are lost (a code never read) or
// suspect (a code read with an error).
#pragma once

#include <cstdint>
#include <vector>

#include "archive/format/lzw.h"
#include "platform/media/damage_map.h"

namespace dvx {

using ByteRange = platform::ByteRange;

// The damage of one block, in offsets of its stored bytes.
struct StoredDamage {
  std::vector<ByteRange> unreadable;  // in order, merged
  std::vector<ByteRange> suspect;     // in order, merged, none unreadable
  bool recordSuspect = false;         // its record was read with a data error

  bool Any() const { return recordSuspect || !unreadable.empty() || !suspect.empty(); }
};

// What of a block holds, in offsets of its unpacked bytes.
struct BlockLoss {
  std::vector<ByteRange> lost;     // in order, merged
  std::vector<ByteRange> suspect;  // in order, merged, none lost
  // The codes read soundly do not decode: nothing of the block holds, and
  // `lost` and `suspect` are empty (a corrupt block, as without damage).
  bool corrupt = false;
  // The codes from the first suspect one on do not decode: the bytes before
  // it hold, the rest is lost.
  bool brokenAfterSuspect = false;
};

// A raw block of `length` bytes: its unreadable bytes are lost and set to
// zero in `data`, which holds the block's stored bytes. A suspect record
// makes every byte that is not lost suspect: its lengths may be wrong.
BlockLoss RawBlockLoss(const StoredDamage& damage, uint8_t* data, uint16_t length);

// A packed block: unpacks into `out` (room for `length` bytes) what the
// codes before the first unreadable one make; the lost bytes are set to
// zero there. Never reads outside the packed bytes, never writes past
// `length`.
BlockLoss PackedBlockLoss(const StoredDamage& damage, LzwUnpacker& unpacker, const uint8_t* packed,
                          uint16_t packedLength, uint8_t* out, uint16_t length);

// `ranges` (in order, merged) moved by `by`, appended to `to` and merged
// with its last range where they meet.
void AppendRanges(std::vector<ByteRange>& to, const std::vector<ByteRange>& ranges, uint64_t by);

// `ranges` (in order, merged) without the bytes of `cut`.
std::vector<ByteRange> SubtractRange(const std::vector<ByteRange>& ranges, ByteRange cut);

// The bytes of all `ranges`.
uint64_t RangeBytes(const std::vector<ByteRange>& ranges);

}  // namespace dvx
