#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/keyboard.h"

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
    if (byte == 0) {
      key = ExtendedKey(ScanCode::Ctrl2);  // a NUL byte is Ctrl-@, an extended key
    } else {
      key = KeyEvent{byte == '\n' ? static_cast<uint8_t>(13) : byte, 0};
    }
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
KeySource* source = nullptr;
int pendingScan = -1;

}  // namespace

void InitHostKeyboard() {
  source = isatty(STDIN_FILENO) != 0 ? static_cast<KeySource*>(&terminalKeys) : &pipeKeys;
  pendingScan = -1;
}

KeySource* HostKeySource() {
  return source;
}

void SetKeySourceForTests(KeySource* keys) {
  source = keys;
  pendingScan = -1;
}

bool KeyAvailable() {
  return pendingScan >= 0 || (source != nullptr && source->Available());
}

bool GetKey(uint8_t& ch) {
  if (pendingScan >= 0) {
    ch = static_cast<uint8_t>(pendingScan);
    pendingScan = -1;
    return true;
  }
  KeyEvent key;
  if (source == nullptr || !source->Wait(key)) return false;
  ch = key.ch;
  if (key.ch == 0) pendingScan = key.scan;
  return true;
}

}  // namespace dvx::platform
