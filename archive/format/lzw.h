// The 12-bit LZW block codec. One process-wide work area; its PackedArea holds
// the packer's output and the unpacker's input.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/format/records.h"

namespace dvx {

constexpr uint16_t kPackedAreaBytes = kMaxPackedBytes;

uint8_t* PackedArea();

// Packs length bytes (at least 1) into PackedArea; returns the packed length.
// Nothing is ever written past PackedArea: a stream that would not fit stops
// there and the result is above kPackedAreaBytes (store such a block raw).
uint16_t LzwPack(const uint8_t* source, uint16_t length);

// An unpacker with a work area of its own: any number may live side by side.
class LzwUnpacker {
 public:
  LzwUnpacker();

  // Unpacks exactly `length` bytes from the `packedLength` bytes at `packed`
  // into destination, which holds at least `length` bytes. Reads nothing
  // outside the packed bytes and writes nothing past `length`. Returns false
  // for a corrupt stream: a length of 0 or above 31,744, a packed length above
  // 21,504, a code above the next free code, a string that would end beyond
  // `length`, a first code of a dictionary generation that is not a plain
  // byte (below 256), and a stream whose codes run out before `length` bytes
  // are made. Then the destination holds garbage.
  [[nodiscard]] bool Unpack(const uint8_t* packed, uint16_t packedLength, uint8_t* destination,
                            uint16_t length);

  // What the first `codes` codes of the stream make (all of them when the
  // stream holds fewer), for a block whose later codes cannot be trusted:
  // their bytes were never read. `made` is how many bytes those codes made,
  // whole strings only, at most `length` (it is `length` when the block is
  // complete before them). The limits and the tests are those of Unpack, but
  // codes that run out before `length` bytes are not a fault here. Reads
  // nothing outside the packed bytes, writes nothing past `length`; past
  // `made` the destination holds garbage, and all of it on false.
  [[nodiscard]] bool UnpackPrefix(const uint8_t* packed, uint16_t packedLength, unsigned codes,
                                  uint8_t* destination, uint16_t length, uint16_t& made);

 private:
  bool Decode(const uint8_t* packed, uint16_t packedLength, unsigned codes, uint8_t* destination,
              uint16_t length, uint16_t& made);
  bool Expand(const uint8_t* packed, uint16_t packedLength, unsigned codes,
              const uint8_t* byteValues, uint8_t* out, uint16_t length, size_t& made);

  // Per code, one word: the length of its string in the top 16 bits and in the
  // low 48 where it starts, counted from base_. Codes 0 to 255 point into a
  // table of the 256 byte values; codes of the current generation point into
  // the output. base_ is the lower of the two, so that both fit in 48 bits
  // (where they would not, the block is made in spill_ and copied out). A
  // code not defined yet has all bits set, so a length no string can fit, and
  // one test catches a string that runs past the end, a code above the
  // next free one, and the code that completes its own entry (an entry is
  // recorded after that lookup).
  uint64_t entry_[4096];
  // The codes of the stream, each at the number of the entry it completes.
  uint16_t code_[4096];
  // Entries from 256 below this may hold a length from an earlier
  // generation: they are reset when a generation starts.
  unsigned definedEnd_ = 256;
  uintptr_t base_ = 0;
  // The byte values followed by room for a block, made on first need.
  std::unique_ptr<uint8_t[]> spill_;
};

// Whether a packed stream makes `length` bytes without its last code. The
// packer writes no code it does not need, so such a stream holds more than
// one block's bytes (or the lengths it was read with are wrong). `scratch`
// holds `length` bytes and is overwritten.
[[nodiscard]] bool HasSpareCode(LzwUnpacker& unpacker, const uint8_t* packed, uint16_t packedLength,
                                uint8_t* scratch, uint16_t length);

// The process's unpacker: the first `packedLength` bytes of PackedArea into
// destination. Returns false for a corrupt stream (as above); what a corrupt
// block means is the caller's decision (dvx ends the run: archive/unpack.h).
[[nodiscard]] bool LzwTryUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination);

}  // namespace dvx
