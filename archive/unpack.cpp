#include "archive/unpack.h"

#include "dos/fault.h"

namespace dvx {

void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  if (!LzwTryUnpack(packedLength, length, destination)) LzwCorruptBlock();
}

void LzwCorruptBlock() {
  RunTimeFault(FaultNumber::CorruptBlock, "Corrupt packed block");
}

}  // namespace dvx
