#include "platform/terminal/speaker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/terminal/screen_output.h"

namespace dvx::platform {
namespace {
std::vector<Tone>* testTrace = nullptr;

void AppendTraceLine(const char* path, uint16_t hz, uint16_t ms) {
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::fprintf(file, "%u %u\n", static_cast<unsigned>(hz), static_cast<unsigned>(ms));
  std::fclose(file);
}
}  // namespace

void SetToneTraceForTests(std::vector<Tone>* trace) {
  testTrace = trace;
}

void PlayTone(uint16_t hz, uint16_t ms) {
  if (testTrace != nullptr) {
    testTrace->push_back(Tone{hz, ms});
    return;
  }
  static const char* tracePath = std::getenv("DVX_SOUND_TRACE");
  if (tracePath != nullptr && tracePath[0] != '\0') {
    AppendTraceLine(tracePath, hz, ms);
    return;
  }
  FlushScreen();  // the screen is up to date while the program waits
  SpeakerTone(hz);
  DelayMs(ms);
  SpeakerOff();
}

}  // namespace dvx::platform
