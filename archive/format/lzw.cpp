#include "archive/format/lzw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "archive/format/lzw_codes.h"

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

// Codes 0 to 255 stand for their own byte. Their strings are read from here,
// 16 bytes at a time like every other string, hence the padding.
constexpr auto kByteValues = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();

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

// An entry: a string's length in the top 16 bits, where it starts in the low 48.
constexpr unsigned kLengthShift = 48;
constexpr uint64_t kOffsetMask = (uint64_t{1} << kLengthShift) - 1;
constexpr uint64_t kLengthOne = uint64_t{1} << kLengthShift;
constexpr uint64_t Entry(uint64_t offset, uint64_t length) {
  return length << kLengthShift | offset;
}
// Every entry of a string of up to 16 bytes is at most this.
constexpr uint64_t kLongestShort = Entry(kOffsetMask, 16);

std::atomic<bool> spillAlways{false};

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

void lzw::UseSpillArea(bool always) {
  spillAlways.store(always, std::memory_order_relaxed);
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
    if (!PutCode(codes, prefix)) return lzw::PackedLength(codes + 1);
    ++codes;
    workArea.hashSlots[slot] = pair << 12 | next;
    if (++next == kCodeLimit) {
      ClearHashSlots();
      next = kFirstEntry;
    }
    prefix = source[i];
  }
  PutCode(codes, prefix);
  return lzw::PackedLength(codes + 1);
}

LzwUnpacker::LzwUnpacker() {
  std::memset(entry_ + kFirstEntry, 0xFF, sizeof entry_ - kFirstEntry * sizeof entry_[0]);
}

bool LzwUnpacker::Unpack(const uint8_t* packed, uint16_t packedLength, uint8_t* destination,
                         uint16_t length) {
  uint16_t made = 0;
  return Decode(packed, packedLength, lzw::CodesIn(packedLength), destination, length, made) &&
         made == length;
}

bool LzwUnpacker::UnpackPrefix(const uint8_t* packed, uint16_t packedLength, unsigned codes,
                               uint8_t* destination, uint16_t length, uint16_t& made) {
  made = 0;
  return Decode(packed, packedLength, std::min(codes, lzw::CodesIn(packedLength)), destination,
                length, made);
}

bool LzwUnpacker::Decode(const uint8_t* packed, uint16_t packedLength, unsigned codes,
                         uint8_t* destination, uint16_t length, uint16_t& made) {
  if (length == 0 || length > kMaxBlockBytes || packedLength > kPackedAreaBytes) return false;
  size_t produced = 0;
  const uintptr_t values = reinterpret_cast<uintptr_t>(kByteValues.data());
  const uintptr_t out = reinterpret_cast<uintptr_t>(destination);
  const uintptr_t low = std::min(values, out);
  const uintptr_t high = std::max(values + kByteValues.size(), out + length);
  if (high - low <= kOffsetMask && !spillAlways.load(std::memory_order_relaxed)) {
    const bool sound =
        Expand(packed, packedLength, codes, kByteValues.data(), destination, length, produced);
    made = static_cast<uint16_t>(produced);
    return sound;
  }
  // The entries cannot reach both the byte values and the destination: the
  // block is made next to a copy of the byte values and copied out.
  if (!spill_) {
    spill_ = std::make_unique<uint8_t[]>(kByteValues.size() + kMaxBlockBytes);
    std::memcpy(spill_.get(), kByteValues.data(), kByteValues.size());
  }
  uint8_t* block = spill_.get() + kByteValues.size();
  if (!Expand(packed, packedLength, codes, spill_.get(), block, length, produced)) return false;
  std::memcpy(destination, block, produced);
  made = static_cast<uint16_t>(produced);
  return true;
}

// The string of each code is a substring of what this block has already
// written, so a code is expanded by one copy from the output instead of a walk
// along its prefix chain. Entry k is the previous string followed by the first
// byte of the current one, which is where it lies in the output.
//
// Codes are taken a generation at a time. Within it, a run of codes whose
// strings are at most 16 bytes long is copied 16 bytes each, as many codes as
// have room for a whole copy before the end of the block, so the run tests
// nothing but the length. A copy may write up to 15 bytes past its string;
// the strings that follow overwrite them. A string never overlaps the place
// it is copied to (only code == k would), so the bytes a copy reads beyond
// its string are never ones it needs. Everything else leaves the run for the
// careful path, one code at a time: a longer string, a code that completes
// its own entry, a code not defined yet (corrupt) and the codes near the end
// of the block. Entry k is defined only after code k has been looked up, so
// at that moment it is still undefined (all bits set), like every code above
// it, and the one length test sends all of them out of the run. Each code
// yields at least one byte, so the loop ends after at most `length` codes.
bool LzwUnpacker::Expand(const uint8_t* packed, uint16_t packedLength, unsigned codes,
                         const uint8_t* byteValues, uint8_t* out, uint16_t length, size_t& made) {
  const uintptr_t base =
      std::min(reinterpret_cast<uintptr_t>(byteValues), reinterpret_cast<uintptr_t>(out));
  if (base != base_) {
    const uint64_t values = reinterpret_cast<uintptr_t>(byteValues) - base;
    for (unsigned code = 0; code < kFirstEntry; ++code) entry_[code] = Entry(values + code, 1);
    base_ = base;
  }
  const uint64_t outAt = reinterpret_cast<uintptr_t>(out) - base;  // where out[0] lies
  size_t pos = 0;                                                  // bytes written
  uint64_t pending = 0;            // the entry that the next code completes
  unsigned index = 0;              // codes taken from the stream
  unsigned next = kUnpackRestart;  // the next free code
  const GetCodesFn getCodes = CodeReader();
  auto finished = [&] {
    made = pos;
    return true;
  };
  for (;;) {
    if (index >= codes) return finished();  // the codes end before the block does
    if (next == kUnpackRestart) {
      // A generation starts with a plain byte and an empty dictionary.
      unsigned code = lzw::GetCode(packed, index++);
      if (code >= kFirstEntry) return false;
      if (definedEnd_ > kFirstEntry) {
        std::memset(entry_ + kFirstEntry, 0xFF, (definedEnd_ - kFirstEntry) * sizeof entry_[0]);
      }
      definedEnd_ = kFirstEntry;
      out[pos] = static_cast<uint8_t>(code);
      pending = Entry(outAt + pos, 2);
      ++pos;
      next = kFirstEntry;
      if (pos == length) return finished();
      continue;
    }
    // The codes of the rest of the generation (or of the stream) are read at
    // once into code_, each at the number of the entry it completes, so that
    // one counter walks both tables and a run of short strings breaks only
    // where a code needs the careful path.
    const unsigned first = next;
    const unsigned last = first + std::min(kUnpackRestart - first, codes - index);
    getCodes(packed, packedLength, index, last - first, code_ + first);
    index += last - first;
    next = last;
    definedEnd_ = std::max(definedEnd_, last);
    for (size_t k = first; k < last; ++k) {
      // The run. The output position is kept as an offset from base plus a
      // length of one, so that the entry a code makes is that plus its own
      // string's length.
      const unsigned stop =
          k + static_cast<unsigned>(std::min<size_t>(last - k, (length - pos) / 16));
      uint64_t at = outAt + pos + kLengthOne;
      const uintptr_t toBase = base - kLengthOne;
      auto take = [&](size_t entry) {
        const uint64_t found = entry_[code_[entry]];
        entry_[entry] = pending;
        if (found > kLongestShort) return false;
        Copy16(reinterpret_cast<uint8_t*>(toBase + at),
               reinterpret_cast<const uint8_t*>(base + (found & kOffsetMask)));
        pending = at + (found & ~kOffsetMask);
        at += found >> kLengthShift;
        return true;
      };
      if (k + 2 <= stop) {
        const size_t pairsEnd = stop - 1;
        do {
          if (!take(k)) break;
          if (!take(++k)) break;
        } while (++k < pairsEnd);
      }
      pos = at - kLengthOne - outAt;
      if (pos == length) return finished();
      if (k == last) break;
      // The careful path, for code k.
      const unsigned code = code_[k];
      // Code k is completed by this very code: the previous string and its
      // own first byte, which the copy reads before writing it.
      const bool completesItself = code == k;
      const uint64_t found = completesItself ? pending : entry_[code];
      entry_[k] = pending;
      const size_t n = found >> kLengthShift;
      if (pos + n > length) return false;
      const uint8_t* from = reinterpret_cast<const uint8_t*>(base + (found & kOffsetMask));
      uint8_t* to = out + pos;
      if (pos + n + 16 <= length) {
        CopyString(to, from, n);
        if (completesItself) to[n - 1] = from[0];
      } else {
        // Near the end: exact copies only. For the code that completes
        // itself, from[n - 1] is to[0], written just before.
        std::memcpy(to, from, n - 1);
        to[n - 1] = from[n - 1];
      }
      pending = Entry(outAt + pos, n + 1);
      pos += n;
      if (pos == length) return finished();
    }
  }
}

bool LzwTryUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  return processUnpacker.Unpack(workArea.packedArea, packedLength, destination, length);
}

bool HasSpareCode(LzwUnpacker& unpacker, const uint8_t* packed, uint16_t packedLength,
                  uint8_t* scratch, uint16_t length) {
  const unsigned codes = lzw::CodesIn(packedLength);
  return codes >= 2 && unpacker.Unpack(packed, lzw::PackedLength(codes - 1), scratch, length);
}

}  // namespace dvx
