#include "archive/unpack.h"

#include "dos/fault.h"
#include "platform/terminal/host_hints.h"

namespace dvx {

void LzwUnpack(uint16_t packedLength, uint16_t length, uint8_t* destination) {
  if (!LzwTryUnpack(packedLength, length, destination)) LzwCorruptBlock();
}

void LzwCorruptBlock() {
  platform::RaiseHostHint(platform::HostHint::EndedOnDamage);
  RunTimeFault(FaultNumber::CorruptBlock, "Corrupt packed block");
}

}  // namespace dvx
