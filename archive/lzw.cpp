#include "archive/lzw.h"

#include <cstring>

#include "dos/fault.h"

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

unsigned GetCode(const uint8_t* packed, unsigned index) {
  const uint8_t* pair = packed + index / 2 * 3;
  if (index % 2 == 0) return static_cast<unsigned>((pair[0] >> 4) << 8 | pair[1]);
  return static_cast<unsigned>((pair[0] & 0x0F) << 8 | pair[2]);
}

// Copies a string that lies wholly before `to` in the same buffer. When there
// is room, whole 16-byte chunks are moved through a register: bytes copied
// past the string's end land where later strings will overwrite them, and any
// source byte read at or beyond `to` is such a byte as well.
inline void CopyString(uint8_t* out, unsigned from, unsigned to, unsigned length, unsigned end) {
  if (to + length + 15 < end) {
    unsigned done = 0;
    do {
      uint8_t chunk[16];
      std::memcpy(chunk, out + from + done, 16);
      std::memcpy(out + to + done, chunk, 16);
      done += 16;
    } while (done < length);
  } else {
    std::memcpy(out + to, out + from, length);
  }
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

// The string of each code is a substring of what this block has already
// written, so a code is expanded by one copy from the output instead of a walk
// along its prefix chain. Only codes defined in the current generation are
// ever looked up (a code above the next free one is corrupt, and so is a first
// code of a generation that is not a plain byte), so nothing left in the
// tables by an earlier block or generation is used. Each code yields at least
// one byte, so the loop ends after at most `length` codes.
bool LzwUnpacker::Unpack(const uint8_t* packed, uint16_t packedLength, uint8_t* destination,
                         uint16_t length) {
  if (length == 0 || length > kMaxBlockBytes || packedLength > kPackedAreaBytes) return false;
  const unsigned codes = CodesIn(packedLength);
  uint8_t* out = destination;
  unsigned index = 0;
  unsigned next = kUnpackRestart;  // makes the first code start a generation
  unsigned pos = 0;
  unsigned prevStart = 0;
  unsigned prevLength = 0;
  while (pos < length) {
    if (index >= codes) return false;  // the stream ends before the block does
    unsigned code = GetCode(packed, index++);
    if (next == kUnpackRestart) {
      if (code >= kFirstEntry) return false;
      out[pos] = static_cast<uint8_t>(code);
      prevStart = pos++;
      prevLength = 1;
      next = kFirstEntry;
      continue;
    }
    unsigned k = next;
    unsigned start = pos;
    unsigned stringLength;
    if (code < kFirstEntry) {
      stringLength = 1;
      out[pos] = static_cast<uint8_t>(code);
    } else if (code < k) {
      stringLength = stringLength_[code];
      if (stringLength > length - pos) return false;
      CopyString(out, stringStart_[code], pos, stringLength, length);
    } else if (code == k) {
      // The entry being completed: the previous string and its own first byte.
      stringLength = prevLength + 1;
      if (stringLength > length - pos) return false;
      CopyString(out, prevStart, pos, prevLength, length);
      out[pos + prevLength] = out[prevStart];
    } else {
      return false;
    }
    // Entry k is the previous string followed by the first byte of this one,
    // which is where it lies in the output.
    stringStart_[k] = static_cast<uint16_t>(prevStart);
    stringLength_[k] = static_cast<uint16_t>(prevLength + 1);
    next = k + 1;
    prevStart = start;
    prevLength = stringLength;
    pos += stringLength;
  }
  return true;
}

void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  if (!processUnpacker.Unpack(workArea.packedArea, packedLength, destination, length))
    CorruptBlock();
}

}  // namespace dvx
