// The PC speaker in a web page: the page plays a square wave at the tone's
// frequency (WebAudio) until it is told to stop. The program sleeps through
// the tone's time (Asyncify), so the page goes on meanwhile.
#include <emscripten/emscripten.h>

#include "platform/terminal/speaker.h"

// The page's side (web/dos_library.js): a square wave at hz, 0 for silence.
extern "C" void dvx_page_tone(int hz);

namespace dvx::platform {

void SpeakerTone(uint16_t hz) {
  if (hz <= 18) return;  // below what the timer can make: silence
  dvx_page_tone(hz);
}

// Also called by the exit cleanup.
void SpeakerOff() {
  dvx_page_tone(0);
}

void DelayMs(uint16_t ms) {
  emscripten_sleep(ms);
}

}  // namespace dvx::platform
