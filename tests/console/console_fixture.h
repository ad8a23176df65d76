// A console on the virtual screen for tests: a blank 80 x 25 screen with the
// screen window over it, keys from a script, tones into a trace, and faults
// and process ends turned into exceptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/speaker.h"
#include "platform/terminal/video.h"
#include "tests/process_ended.h"

namespace dvx::testing {

struct FaultRaised {
  uint16_t number;
  std::string text;
};

// Keys typed ahead are waiting before the program looks; keys typed later
// arrive only when the program waits. When both run out, input has ended.
class ScriptedKeys final : public platform::KeySource {
 public:
  void TypeAhead(std::initializer_list<platform::KeyEvent> keys) {
    ahead_.insert(ahead_.end(), keys);
  }
  void TypeLater(std::initializer_list<platform::KeyEvent> keys) {
    later_.insert(later_.end(), keys);
  }
  void TypeLater(std::string_view chars) {
    for (char c : chars) later_.push_back(platform::KeyEvent{static_cast<uint8_t>(c), 0});
  }
  bool Available() override { return !ahead_.empty(); }
  bool Wait(platform::KeyEvent& key) override;
  size_t Left() const { return ahead_.size() + later_.size(); }

 private:
  std::deque<platform::KeyEvent> ahead_;
  std::deque<platform::KeyEvent> later_;
};

constexpr platform::KeyEvent Key(char c) {
  return platform::KeyEvent{static_cast<uint8_t>(c), 0};
}
constexpr platform::KeyEvent Extended(uint8_t scan) {
  return platform::KeyEvent{0, scan};
}
constexpr platform::KeyEvent kEscKey{27, 0};
constexpr platform::KeyEvent kEnterKey{13, 0};
constexpr platform::KeyEvent kF1Key{0, 59};

// The scripted keys with a look at every wait for a key that is not yet
// typed: the screen then shows what the user sees (a dialog included, which
// is gone once it is answered).
class WatchedKeys final : public platform::KeySource {
 public:
  explicit WatchedKeys(ScriptedKeys& keys) : keys_(keys) {}
  std::function<void()> onWait;
  bool Available() override { return keys_.Available(); }
  bool Wait(platform::KeyEvent& key) override;

 private:
  ScriptedKeys& keys_;
};

// The console side of a test, set up by Start and taken down by Stop:
// ConsoleTest wraps it for the console tests, the in-process run holds one.
class ConsoleEnvironment {
 public:
  void Start();
  void Stop();

  // Text of screen row y (0-based), columns x1..x2 inclusive, as shown.
  static std::string Row(int y, int x1 = 0, int x2 = platform::kScreenColumns - 1);
  static uint8_t AttrAt(int x, int y) { return platform::VideoCell(x, y).attr; }
  static char CharAt(int x, int y) { return static_cast<char>(platform::VideoCell(x, y).ch); }
  // Fills every cell with a pattern of characters and colours.
  static void FillPattern();
  static std::vector<platform::Cell> Snapshot();
  size_t WrongKeyBeeps() const;
  // Keys come through the watch from now on: look runs at every wait for a
  // key not yet typed.
  void WatchWaits(std::function<void()> look);

  ScriptedKeys& Keys() { return keys_; }
  std::vector<platform::Tone>& Tones() { return tones_; }
  WatchedKeys& Watched() { return watched_; }

 protected:
  ScriptedKeys keys_;
  std::vector<platform::Tone> tones_;
  WatchedKeys watched_{keys_};
};

class ConsoleTest : public ::testing::Test, protected ConsoleEnvironment {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

}  // namespace dvx::testing
