#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/keyboard_host.h"

namespace dvx::platform {
namespace {

// Standard input that is not a terminal: a script answering the prompts in
// order. Nothing is ever "waiting", so flushes and the Escape poll leave it
// alone and each byte goes to the next real wait.
class PipeKeys final : public KeySource {
 public:
  bool Available() override { return false; }
  bool Wait(KeyEvent& key) override {
    uint8_t byte = 0;
    for (;;) {
      ssize_t n = read(STDIN_FILENO, &byte, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    key = PipedByteKey(byte);
    return true;
  }
};

class TerminalKeys final : public KeySource {
 public:
  bool Available() override {
    Pump(0);
    return decoder_.HasKey();
  }
  bool Wait(KeyEvent& key) override {
    while (!decoder_.HasKey()) {
      if (ended_) return false;
      Pump(-1);
    }
    return decoder_.Next(key);
  }

 private:
  // Reads what has arrived, waiting up to timeoutMs (-1: until a byte comes).
  // A pending Escape gets its short wait for the rest of a sequence.
  void Pump(int timeoutMs) {
    for (;;) {
      int wait = decoder_.Pending() ? kEscapeWaitMs : timeoutMs;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int ready = poll(&p, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        if (decoder_.Pending()) decoder_.Timeout();
        return;
      }
      uint8_t bytes[64];
      ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (decoder_.Pending()) decoder_.Timeout();
        ended_ = true;
        return;
      }
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i]);
      if (!decoder_.Pending()) return;
      timeoutMs = 0;
    }
  }

  KeyDecoder decoder_;
  bool ended_ = false;
};

PipeKeys pipeKeys;
TerminalKeys terminalKeys;

}  // namespace

void InitHostKeyboard() {
  UseHostKeySource(isatty(STDIN_FILENO) != 0 ? static_cast<KeySource*>(&terminalKeys) : &pipeKeys);
}

}  // namespace dvx::platform
