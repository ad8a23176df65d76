// Turning the bytes a terminal sends into PC keys: a plain character, or an
// extended key (character 0 and a scan code) for the cursor, editing and
// function keys. A pure state machine: bytes and timeouts in, keys out. A
// lone Escape is told from the start of a sequence by a timeout: the caller
// calls Timeout() when no byte followed within kEscapeWaitMs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvx::platform {

struct KeyEvent {
  uint8_t ch = 0;    // 0 for an extended key
  uint8_t scan = 0;  // scan code of an extended key
  bool operator==(const KeyEvent&) const = default;
};

constexpr int kEscapeWaitMs = 50;

// PC scan codes of the extended keys a terminal can send. F1 to F10 are
// consecutive; Alt with a letter or a digit gives codes of its own (see
// keys.cpp). None: no key.
enum class ScanCode : uint8_t {
  None = 0,
  Ctrl2 = 3,
  F1 = 59,
  F10 = 68,
  F11 = 133,
  F12 = 134,
  Home = 71,
  Up = 72,
  PgUp = 73,
  Left = 75,
  Right = 77,
  End = 79,
  Down = 80,
  PgDn = 81,
  Ins = 82,
  Del = 83,
};

// The key a PC keyboard gives for an extended key: character 0 and the scan
// code.
constexpr KeyEvent ExtendedKey(ScanCode scan) {
  return KeyEvent{0, static_cast<uint8_t>(scan)};
}

class KeyDecoder {
 public:
  void Feed(uint8_t byte);
  void Timeout();  // no byte came in time: a pending Escape is a key
  bool Pending() const { return state_ != State::Ground; }
  bool Next(KeyEvent& key);  // takes the oldest decoded key
  bool HasKey() const { return count_ > 0; }

 private:
  enum class State { Ground, Escape, Csi, Ss3 };
  void Emit(KeyEvent key);
  void EmitExtended(ScanCode scan);  // nothing for None
  void FinishCsi(uint8_t final);

  static constexpr size_t kQueueSize = 64;
  State state_ = State::Ground;
  int params_[4] = {};
  int paramCount_ = 0;
  bool bracket_ = false;  // "ESC [ [" of the Linux console's F1 to F5
  KeyEvent queue_[kQueueSize] = {};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace dvx::platform
