#include "archive/lzw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "archive/lzw_codes.h"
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

// Codes 0 to 255 stand for their own byte. Their strings are read from here,
// 16 bytes at a time like every other string, hence the padding.
constexpr auto kByteValues = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();

// How many codes the unpacker takes out of the stream at a time.
constexpr unsigned kCodesAhead = 256;

using GetCodesFn = void (*)(const uint8_t*, unsigned, unsigned, unsigned, uint16_t*);

GetCodesFn ChooseCodeReader() {
#ifdef DVX_LZW_SSSE3
  if (lzw::HasSsse3()) return lzw::GetCodesSsse3;
#endif
  return lzw::GetCodesPortable;
}

std::atomic<bool> portableCodeReader{false};

// Chosen once, on first use (so no other static object's constructor can
// find it unset).
GetCodesFn CodeReader() {
  static const GetCodesFn chosen = ChooseCodeReader();
  return portableCodeReader.load(std::memory_order_relaxed) ? lzw::GetCodesPortable : chosen;
}

inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t chunk[16];
  std::memcpy(chunk, from, 16);
  std::memcpy(to, chunk, 16);
}

// Copies a string of n bytes 16 at a time: up to 15 bytes past its end are
// written too.
inline void CopyString(uint8_t* to, const uint8_t* from, size_t n) {
  Copy16(to, from);
  if (n > 16) [[unlikely]] {
    for (size_t done = 16; done < n; done += 16) Copy16(to + done, from + done);
  }
}

}  // namespace

void lzw::UsePortableCodeReader(bool portable) {
  portableCodeReader.store(portable, std::memory_order_relaxed);
}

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
// byte of the current one, which is where it lies in the output.
//
// Entry k is defined only after code k-255 or so (the one that completes it)
// has been looked up, so at that moment it still has the length kUndefined,
// like every code above it. One test, "does the string end within 16 bytes of
// the end of the block?", then sends three kinds of code out of the hot loop
// together: a code that completes its own entry (code == k), a code that is
// not defined yet (corrupt), and a string near the end of the block. The hot
// loop copies 16 bytes whatever the string's length and a string over 16
// bytes takes a loop of further 16-byte copies. Each copy may write up to 15
// bytes past its string; those land before `end` (the loop keeps 16 bytes
// clear) and are overwritten by the strings that follow. A string never
// overlaps the place it is copied to (only code == k would, and it takes the
// careful path), so the bytes a copy reads beyond its string are never ones
// it needs. Each code yields at least one byte, so the loop ends after at
// most `length` codes.
bool LzwUnpacker::Unpack(const uint8_t* packed, uint16_t packedLength, uint8_t* destination,
                         uint16_t length) {
  if (length == 0 || length > kMaxBlockBytes || packedLength > kPackedAreaBytes) return false;
  const unsigned codes = CodesIn(packedLength);
  size_t pos = 0;  // bytes written
  // Strings that end at or before this leave room for a 16-byte copy.
  const size_t fastEnd = length > 16 ? length - 16u : 0;
  const uint8_t* prev = nullptr;   // the previous string
  size_t entryLength = 0;          // its length + 1: the length of the entry it starts
  unsigned index = 0;              // codes taken from the stream
  unsigned next = kUnpackRestart;  // the next free code
  const GetCodesFn getCodes = CodeReader();
  for (;;) {
    if (index >= codes) return false;  // the stream ends before the block does
    if (next == kUnpackRestart) {
      // A generation starts with a plain byte and an empty dictionary.
      unsigned code = lzw::GetCode(packed, index++);
      if (code >= kFirstEntry) return false;
      for (unsigned k = kFirstEntry; k < definedEnd_; ++k) stringLength_[k] = kUndefined;
      definedEnd_ = kFirstEntry;
      destination[pos] = static_cast<uint8_t>(code);
      prev = destination + pos++;
      entryLength = 2;
      next = kFirstEntry;
      if (pos == length) return true;
      continue;
    }
    // Codes are read a batch at a time into code_, each at the number of the
    // entry it completes, so that one counter walks all three tables.
    const unsigned first = next;
    const unsigned last = first + std::min({kCodesAhead, kUnpackRestart - first, codes - index});
    getCodes(packed, packedLength, index, last - first, code_ + first);
    index += last - first;
    next = last;
    definedEnd_ = std::max(definedEnd_, last);
    for (unsigned k = first; k < last; ++k) {
      const unsigned code = code_[k];
      const uint8_t* from = stringStart_[code];
      size_t n = stringLength_[code];
      uint8_t* to = destination + pos;
      stringStart_[k] = prev;
      stringLength_[k] = static_cast<uint16_t>(entryLength);
      if (pos + n > fastEnd) [[unlikely]] {
        if (code == k) {
          // The entry just made: the previous string and its own first
          // byte. The previous string lies just before `to`, so the copy
          // reads that first byte before it is written; the last byte is
          // put right after.
          from = prev;
          n = entryLength;
          if (pos + n <= fastEnd) {
            CopyString(to, from, n);
            to[n - 1] = from[0];
            prev = to;
            entryLength = n + 1;
            pos += n;
            continue;
          }
        }
        // Near the end, or corrupt: exact copies only.
        if (pos + n > length) return false;
        std::memcpy(to, from, n - 1);
        to[n - 1] = from[n - 1];
        prev = to;
        entryLength = n + 1;
        pos += n;
        if (pos == length) return true;
        continue;
      }
      CopyString(to, from, n);
      prev = to;
      entryLength = n + 1;
      pos += n;
    }
  }
}

void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  if (!LzwTryUnpack(packedLength, length, destination)) CorruptBlock();
}

bool LzwTryUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  return processUnpacker.Unpack(workArea.packedArea, packedLength, destination, length);
}

void LzwCorruptBlock() {
  CorruptBlock();
}

}  // namespace dvx
