// The 12-bit LZW block codec. One process-wide work area; its PackedArea holds
// the packer's output and the unpacker's input.
#pragma once

#include <cstdint>

namespace dvx {

constexpr uint16_t kPackedAreaBytes = 21504;

uint8_t* PackedArea();

// Packs length bytes (at least 1) into PackedArea; returns the packed length.
// Nothing is ever written past PackedArea: a stream that would not fit stops
// there and the result is above kPackedAreaBytes (store such a block raw).
uint16_t LzwPack(const uint8_t* source, uint16_t length);

// Unpacks exactly length bytes from PackedArea into destination, which holds
// at least length bytes; nothing is written past them. A corrupt stream does
// not return: it ends the run through the run-time fault report (fault number
// 0, "Corrupt packed block"). Corrupt are: a length of 0 or above 31,744, a
// code above the next free code, a string that would end beyond length, a
// first code of a dictionary generation that is not a plain byte (below 256),
// and a stream that would need codes from beyond the end of PackedArea.
void LzwUnpack(uint16_t length, uint8_t* destination);

}  // namespace dvx
