#include "archive/lzw.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "driver/fault.h"

namespace dvx {
namespace {

constexpr unsigned kHashSlots = 8192;
constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
constexpr unsigned kFirstEntry = 256;
constexpr unsigned kCodeLimit = 4096;      // the packer starts over when it reaches this code
constexpr unsigned kUnpackRestart = 4095;  // the unpacker starts over when next reaches this
// Three bytes hold two codes, so PackedArea holds at most this many codes.
constexpr unsigned kMaxCodes = kPackedAreaBytes / 3 * 2;

// The one work area of the process. The packer keeps its dictionary in a
// hash table; dvx's unpacker (below) has tables of its own.
//
// A hash slot holds a whole entry in one word: the pair (prefix, byte) in the
// top 20 bits and the entry's code in the low 12. A prefix never reaches
// 4095 (that code is dropped as soon as it is assigned), so no entry looks
// like an empty slot.
struct WorkArea {
  uint32_t hashSlots[kHashSlots] = {};
  uint8_t packedArea[kPackedAreaBytes] = {};
};

WorkArea workArea;
LzwUnpacker processUnpacker;

[[noreturn]] void CorruptBlock() {
  RunTimeFault(kFaultCorruptBlock, "Corrupt packed block");
}

void ClearHashSlots() {
  std::memset(workArea.hashSlots, 0xFF, sizeof workArea.hashSlots);
}

// A generation holds at most 3,840 entries in 8,192 slots, so with a
// multiplicative hash and linear probing a lookup rarely takes a second
// probe. (Which slot an entry lands in has no effect on the stream.)
unsigned HashSlot(uint32_t pair) {
  return (pair * 2654435761u) >> 19;
}

// Writes code number index into the stream. Returns false when it would not
// fit into PackedArea.
bool PutCode(unsigned index, unsigned code) {
  if (index >= kMaxCodes) return false;
  uint8_t* pair = workArea.packedArea + index / 2 * 3;
  if (index % 2 == 0) {
    pair[0] = static_cast<uint8_t>((code >> 8) << 4);
    pair[1] = static_cast<uint8_t>(code);
  } else {
    pair[0] = static_cast<uint8_t>(pair[0] | (code >> 8));
    pair[2] = static_cast<uint8_t>(code);
  }
  return true;
}

uint16_t PackedLength(unsigned codes) {
  return static_cast<uint16_t>(codes / 2 * 3 + codes % 2 * 2);
}

// Whole codes in a stream of `bytes` bytes: two per three bytes, and one more
// for a trailing pair of bytes (a single trailing byte holds no whole code).
unsigned CodesIn(unsigned bytes) {
  return bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0);
}

// Codes 0 to 255 stand for their own byte. Their strings are read from here,
// 16 bytes at a time like every other string, hence the padding.
constexpr auto kByteValues = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();

// How many codes the unpacker takes out of the stream at a time.
constexpr unsigned kCodesAhead = 64;

// Code number `index` of the stream.
unsigned GetCode(const uint8_t* packed, unsigned index) {
  const uint8_t* pair = packed + index / 2 * 3;
  if (index % 2 == 0) return static_cast<unsigned>((pair[0] >> 4) << 8 | pair[1]);
  return static_cast<unsigned>((pair[0] & 0x0F) << 8 | pair[2]);
}

// Codes index to index + count - 1 of the stream into out. Only the bytes
// that hold these codes are read: the second code of a pair is the only one
// that needs its third byte.
void GetCodes(const uint8_t* packed, unsigned index, unsigned count, uint16_t* out) {
  const unsigned end = index + count;
  if (index % 2 == 1) *out++ = static_cast<uint16_t>(GetCode(packed, index++));
  const uint8_t* pair = packed + index / 2 * 3;
  for (; index + 2 <= end; index += 2, pair += 3, out += 2) {
    out[0] = static_cast<uint16_t>((pair[0] >> 4) << 8 | pair[1]);
    out[1] = static_cast<uint16_t>((pair[0] & 0x0F) << 8 | pair[2]);
  }
  if (index < end) *out = static_cast<uint16_t>((pair[0] >> 4) << 8 | pair[1]);
}

inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t chunk[16];
  std::memcpy(chunk, from, 16);
  std::memcpy(to, chunk, 16);
}

}  // namespace

uint8_t* PackedArea() {
  return workArea.packedArea;
}

uint16_t LzwPack(const uint8_t* source, uint16_t length) {
  if (length == 0) return 0;
  ClearHashSlots();
  unsigned next = kFirstEntry;
  uint32_t prefix = source[0];
  unsigned codes = 0;
  for (unsigned i = 1; i < length; ++i) {
    uint32_t pair = prefix << 8 | source[i];
    unsigned slot = HashSlot(pair);
    uint32_t entry;
    while ((entry = workArea.hashSlots[slot]) != kEmptySlot && entry >> 12 != pair) {
      slot = (slot + 1) % kHashSlots;
    }
    if (entry != kEmptySlot) {
      prefix = entry & 0xFFF;
      continue;
    }
    if (!PutCode(codes, prefix)) return PackedLength(codes + 1);
    ++codes;
    workArea.hashSlots[slot] = pair << 12 | next;
    if (++next == kCodeLimit) {
      ClearHashSlots();
      next = kFirstEntry;
    }
    prefix = source[i];
  }
  PutCode(codes, prefix);
  return PackedLength(codes + 1);
}

LzwUnpacker::LzwUnpacker() {
  for (unsigned code = 0; code < 4096; ++code) {
    stringStart_[code] = code < kFirstEntry ? &kByteValues[code] : kByteValues.data();
    stringLength_[code] = code < kFirstEntry ? 1 : kUndefined;
  }
}

// The string of each code is a substring of what this block has already
// written, so a code is expanded by one copy from the output instead of a walk
// along its prefix chain. Entry k is the previous string followed by the first
// byte of the current one, which is where it lies in the output: it is
// defined before the current code is looked up, so the code that completes
// its own entry (code == k) needs nothing special but its last byte, which
// the 16-byte copy read before it was written.
//
// The hot loop is longer than most because every test it makes is one a
// stream can fail: a code that is not defined or a string that would come
// within 16 bytes of the end takes the careful path, and a string over 16
// bytes takes a loop of further 16-byte copies. Each copy may write up to 15
// bytes past its string; those land before `end` (the loop keeps 16 bytes
// clear) and are overwritten by the strings that follow. Each code yields at
// least one byte, so the loop ends after at most `length` codes.
bool LzwUnpacker::Unpack(const uint8_t* packed, uint16_t packedLength, uint8_t* destination,
                         uint16_t length) {
  if (length == 0 || length > kMaxBlockBytes || packedLength > kPackedAreaBytes) return false;
  const unsigned codes = CodesIn(packedLength);
  uint8_t* op = destination;
  uint8_t* const end = destination + length;
  // Strings that end at or before this leave room for a 16-byte copy.
  uint8_t* const fastEnd = length > 16 ? end - 16 : destination;
  const uint8_t* prev = nullptr;  // the previous string
  size_t prevLength = 0;
  unsigned index = 0;              // codes taken from the stream
  unsigned next = kUnpackRestart;  // the next free code
  uint16_t ahead[kCodesAhead];
  for (;;) {
    if (index >= codes) return false;  // the stream ends before the block does
    if (next == kUnpackRestart) {
      // A generation starts with a plain byte and an empty dictionary.
      unsigned code = GetCode(packed, index++);
      if (code >= kFirstEntry) return false;
      for (unsigned k = kFirstEntry; k < definedEnd_; ++k) stringLength_[k] = kUndefined;
      definedEnd_ = kFirstEntry;
      *op = static_cast<uint8_t>(code);
      prev = op++;
      prevLength = 1;
      next = kFirstEntry;
      if (op == end) return true;
      continue;
    }
    const unsigned count = std::min({kCodesAhead, kUnpackRestart - next, codes - index});
    GetCodes(packed, index, count, ahead);
    index += count;
    const unsigned first = next;  // the entry the first of these codes completes
    const uint8_t** const entryStart = stringStart_ + first;
    uint16_t* const entryLength = stringLength_ + first;
    next += count;
    definedEnd_ = std::max(definedEnd_, next);
    for (unsigned i = 0; i < count; ++i) {
      entryStart[i] = prev;
      entryLength[i] = static_cast<uint16_t>(prevLength + 1);
      const unsigned code = ahead[i];
      const uint8_t* from = stringStart_[code];
      const size_t n = stringLength_[code];
      if (static_cast<ptrdiff_t>(n) > fastEnd - op) [[unlikely]] {
        // Near the end, or corrupt: exact copies only.
        if (static_cast<ptrdiff_t>(n) > end - op) return false;
        std::memcpy(op, from, n - 1);
        op[n - 1] = code == first + i ? *from : from[n - 1];
        prev = op;
        prevLength = n;
        op += n;
        if (op == end) return true;
        continue;
      }
      Copy16(op, from);
      for (size_t done = 16; done < n; done += 16) Copy16(op + done, from + done);
      op[n - 1] = from[n - 1];  // code == k: its first byte, written just now
      prev = op;
      prevLength = n;
      op += n;
    }
  }
}

void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  if (!processUnpacker.Unpack(workArea.packedArea, packedLength, destination, length))
    CorruptBlock();
}

}  // namespace dvx
