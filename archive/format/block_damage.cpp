#include "archive/format/block_damage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/format/lzw_codes.h"

namespace dvx {
namespace {

constexpr unsigned kNoCode = std::numeric_limits<unsigned>::max();

// The first code that uses a byte of `ranges`: codes use bytes in order, so
// it is the one that uses the first of them.
unsigned FirstCodeIn(const std::vector<ByteRange>& ranges) {
  if (ranges.empty()) return kNoCode;
  return lzw::FirstCodeUsing(static_cast<unsigned>(ranges.front().begin));
}

void Append(std::vector<ByteRange>& to, ByteRange r) {
  if (r.begin >= r.end) return;
  if (!to.empty() && to.back().end >= r.begin) {
    to.back().end = std::max(to.back().end, r.end);
  } else {
    to.push_back(r);
  }
}

}  // namespace

BlockLoss RawBlockLoss(const StoredDamage& damage, uint8_t* data, uint16_t length) {
  BlockLoss loss;
  for (const ByteRange& r : damage.unreadable) {
    const ByteRange in{std::min<uint64_t>(r.begin, length), std::min<uint64_t>(r.end, length)};
    if (data != nullptr) std::memset(data + in.begin, 0, in.Length());
    Append(loss.lost, in);
  }
  if (!damage.recordSuspect) {
    for (const ByteRange& r : damage.suspect) {
      Append(loss.suspect,
             {std::min<uint64_t>(r.begin, length), std::min<uint64_t>(r.end, length)});
    }
    return loss;
  }
  uint64_t at = 0;
  for (const ByteRange& r : loss.lost) {
    Append(loss.suspect, {at, r.begin});
    at = r.end;
  }
  Append(loss.suspect, {at, length});
  return loss;
}

BlockLoss PackedBlockLoss(const StoredDamage& damage, LzwUnpacker& unpacker, const uint8_t* packed,
                          uint16_t packedLength, uint8_t* out, uint16_t length) {
  BlockLoss loss;
  const unsigned unread = FirstCodeIn(damage.unreadable);
  // A suspect record may hold wrong lengths: every code is in doubt.
  const unsigned wrong = damage.recordSuspect ? 0 : FirstCodeIn(damage.suspect);
  // What the codes read soundly make must decode, or nothing of it holds.
  uint16_t good = 0;
  if (!unpacker.UnpackPrefix(packed, packedLength, std::min(unread, wrong), out, length, good)) {
    loss.corrupt = true;
    return loss;
  }
  if (good == length) return loss;  // complete before any damaged code
  uint16_t made = good;             // where the lost bytes begin
  if (wrong < unread) {
    bool sound = false;
    if (unread == kNoCode) {
      sound = unpacker.Unpack(packed, packedLength, out, length);
      made = length;
    } else {
      sound = unpacker.UnpackPrefix(packed, packedLength, unread, out, length, made);
    }
    if (!sound) {
      loss.brokenAfterSuspect = true;
      made = good;
    }
    Append(loss.suspect, {good, made});
  }
  std::memset(out + made, 0, length - made);
  Append(loss.lost, {made, length});
  return loss;
}

std::vector<ByteRange> SubtractRange(const std::vector<ByteRange>& ranges, ByteRange cut) {
  std::vector<ByteRange> out;
  for (const ByteRange& r : ranges) {
    if (r.end <= cut.begin || r.begin >= cut.end) {
      out.push_back(r);
      continue;
    }
    if (r.begin < cut.begin) out.push_back({r.begin, cut.begin});
    if (r.end > cut.end) out.push_back({cut.end, r.end});
  }
  return out;
}

void AppendRanges(std::vector<ByteRange>& to, const std::vector<ByteRange>& ranges, uint64_t by) {
  for (const ByteRange& r : ranges) Append(to, {r.begin + by, r.end + by});
}

uint64_t RangeBytes(const std::vector<ByteRange>& ranges) {
  uint64_t bytes = 0;
  for (const ByteRange& r : ranges) bytes += r.Length();
  return bytes;
}

}  // namespace dvx
