// dvx's side of the block codec: a corrupt packed block is not a value the
// restore can go on from, it ends the run through the run-time fault report.
#pragma once

#include <cstdint>

#include "archive/format/lzw.h"

namespace dvx {

// The first `packedLength` bytes of PackedArea into destination. A corrupt
// stream does not return: it ends the run through the run-time fault report
// (fault number 0, "Corrupt packed block").
void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination);

// The fault report for a corrupt block, for a caller that used LzwTryUnpack
// and had something to save first.
[[noreturn]] void LzwCorruptBlock();

}  // namespace dvx
