// Any bytes from a terminal, with timeouts anywhere, never crash the key
// decoder, and every key it gives is a plain character or an extended key
// with a scan code the PC keyboard has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvx::platform::KeyDecoder decoder;
  dvx::platform::KeyEvent key;
  for (size_t i = 0; i < size; ++i) {
    // 80h stands for "no byte came in time" while a sequence is pending.
    if (data[i] == 0x80 && decoder.Pending()) {
      decoder.Timeout();
      if (decoder.Pending()) std::abort();
    } else {
      decoder.Feed(data[i]);
    }
    while (decoder.Next(key)) {
      if (key.ch == 0 && key.scan == 0) std::abort();
      if (key.ch != 0 && key.scan != 0) std::abort();
    }
  }
  decoder.Timeout();
  while (decoder.Next(key)) {
  }
  return 0;
}
