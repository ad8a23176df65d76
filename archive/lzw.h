// The 12-bit LZW block codec. One process-wide work area; its PackedArea holds
// the packer's output and the unpacker's input.
#pragma once

#include <cstdint>

#include "archive/records.h"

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

 private:
  // Per code: where its string lies and how long it is. Codes 0 to 255 point
  // into a constant table of the 256 byte values; codes of the current
  // generation point into the output. A code not defined yet has the length
  // kUndefined, which no string can fit, so one test catches a string that
  // runs past the end, a code above the next free one, and the code that
  // completes its own entry (an entry is recorded after that lookup).
  static constexpr uint16_t kUndefined = 0xFFFF;
  const uint8_t* stringStart_[4096];
  uint16_t stringLength_[4096];
  // The codes of the stream, each at the number of the entry it completes.
  uint16_t code_[4096];
  // Entries from 256 below this may hold a length from an earlier
  // generation: they are reset when a generation starts.
  unsigned definedEnd_ = 256;
};

// dvx's unpacker: the first `packedLength` bytes of PackedArea into
// destination. A corrupt stream (as above) does not return: it ends the run
// through the run-time fault report (fault number 0, "Corrupt packed block").
void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination);

// LzwUnpack for a caller with something to save first: a corrupt stream
// returns false, and the caller ends the run with LzwCorruptBlock.
[[nodiscard]] bool LzwTryUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination);
[[noreturn]] void LzwCorruptBlock();

}  // namespace dvx
