// The BIOS keyboard service: is a key waiting, and take the next key (an
// extended key comes as 0 and then its scan code). Keys come from a key
// source: the terminal (raw mode, escape sequences decoded), a pipe (every
// byte a key, a line feed Enter, nothing ever "waiting"), or a test script.
#pragma once

#include <cstdint>

#include "platform/terminal/keys.h"

namespace dvx::platform {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A key can be taken without waiting. Never waits itself.
  virtual bool Available() = 0;
  // Waits for the next key; false when the input has ended.
  virtual bool Wait(KeyEvent& key) = 0;
};

// Chooses the source for standard input (terminal or pipe). Called once by
// the console start-up.
void InitHostKeyboard();

bool KeyAvailable();
// Waits for and removes the next key; for an extended key 0 now and its scan
// code at the next call (without waiting). False when the input has ended.
bool GetKey(uint8_t& ch);

// The source InitHostKeyboard chose (for a test program that watches waits).
KeySource* HostKeySource();

// Tests: keys come from this source (nullptr: back to none, every wait ends).
void SetKeySourceForTests(KeySource* source);

}  // namespace dvx::platform
