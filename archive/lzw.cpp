#include "archive/lzw.h"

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
constexpr uint16_t kMaxUnpackedBytes = 31744;

// The one work area of the process. The packer keeps its dictionary in a
// hash table; the unpacker keeps, per code of the current generation, where
// its string starts in the output and how long it is.
//
// A hash slot holds a whole entry in one word: the pair (prefix, byte) in the
// top 20 bits and the entry's code in the low 12. A prefix never reaches
// 4095 (that code is dropped as soon as it is assigned), so no entry looks
// like an empty slot.
struct WorkArea {
  uint32_t hashSlots[kHashSlots] = {};
  uint8_t packedArea[kPackedAreaBytes] = {};
  uint16_t stringStart[kCodeLimit] = {};
  uint16_t stringLength[kCodeLimit] = {};
};

WorkArea workArea;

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

unsigned GetCode(unsigned index) {
  const uint8_t* pair = workArea.packedArea + index / 2 * 3;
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
void LzwUnpack(uint16_t length, uint8_t* destination) {
  if (length == 0 || length > kMaxUnpackedBytes) CorruptBlock();
  uint8_t* out = destination;
  unsigned index = 0;
  unsigned next = kUnpackRestart;  // makes the first code start a generation
  unsigned pos = 0;
  unsigned prevStart = 0;
  unsigned prevLength = 0;
  while (pos < length) {
    if (index >= kMaxCodes) CorruptBlock();  // the stream would run past PackedArea
    unsigned code = GetCode(index++);
    if (next == kUnpackRestart) {
      if (code >= kFirstEntry) CorruptBlock();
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
      stringLength = workArea.stringLength[code];
      if (stringLength > length - pos) CorruptBlock();
      CopyString(out, workArea.stringStart[code], pos, stringLength, length);
    } else if (code == k) {
      // The entry being completed: the previous string and its own first byte.
      stringLength = prevLength + 1;
      if (stringLength > length - pos) CorruptBlock();
      CopyString(out, prevStart, pos, prevLength, length);
      out[pos + prevLength] = out[prevStart];
    } else {
      CorruptBlock();
    }
    // Entry k is the previous string followed by the first byte of this one,
    // which is where it lies in the output.
    workArea.stringStart[k] = static_cast<uint16_t>(prevStart);
    workArea.stringLength[k] = static_cast<uint16_t>(prevLength + 1);
    next = k + 1;
    prevStart = start;
    prevLength = stringLength;
    pos += stringLength;
  }
}

}  // namespace dvx
