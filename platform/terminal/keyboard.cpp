#include "platform/terminal/keyboard.h"

#include "platform/terminal/keyboard_host.h"

namespace dvx::platform {
namespace {

KeySource* source = nullptr;
int pendingScan = -1;

}  // namespace

void UseHostKeySource(KeySource* keys) {
  source = keys;
  pendingScan = -1;
}

KeyEvent PipedByteKey(uint8_t byte) {
  if (byte == 0) return ExtendedKey(ScanCode::Ctrl2);
  return KeyEvent{byte == '\n' ? static_cast<uint8_t>(13) : byte, 0};
}

KeySource* HostKeySource() {
  return source;
}

void SetKeySourceForTests(KeySource* keys) {
  UseHostKeySource(keys);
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
