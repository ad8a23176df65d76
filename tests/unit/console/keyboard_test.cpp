#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "console/window.h"
#include "platform/process/process.h"
#include "tests/fixtures/console_fixture.h"

namespace dvx {
namespace {
using platform::KeyEvent;
using testing::ConsoleTest;
using testing::Extended;
using testing::kEnterKey;
using testing::kEscKey;
using testing::Key;
using testing::kF1Key;

using Keyboard = ConsoleTest;

TEST_F(Keyboard, ReadKeyReportsExtendedKeysAndEscape) {
  keys_.TypeLater({kF1Key, kEscKey, Key('q')});
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(LastScanCode(), 59);
  EXPECT_FALSE(EscapeSeen());
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(LastScanCode(), 0);
  EXPECT_TRUE(EscapeSeen());
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_FALSE(EscapeSeen());
}

TEST_F(Keyboard, AskYesNo) {
  struct Case {
    std::vector<KeyEvent> typed;
    bool answer;
    size_t beeps;
  };
  const Case cases[] = {
      {{Key('y')}, true, 0},
      {{Key('Y')}, true, 0},
      {{Key('n')}, false, 0},
      {{kEscKey}, false, 0},
      {{kEnterKey, Key('7'), Extended(72), kF1Key, Key('y')}, true, 4},
      {{Key('x'), kEscKey}, false, 1},
  };
  for (const Case& c : cases) {
    tones_.clear();
    for (const KeyEvent& k : c.typed) keys_.TypeLater({k});
    EXPECT_EQ(AskYesNo(), c.answer);
    EXPECT_EQ(WrongKeyBeeps(), c.beeps);
    EXPECT_EQ(tones_.size(), c.beeps);  // nothing but the rejection tone
    EXPECT_EQ(keys_.Left(), 0u);
  }
}

TEST_F(Keyboard, AskLetter) {
  struct Case {
    std::vector<KeyEvent> typed;
    std::string_view scans;
    char answer;
    size_t beeps;
  };
  const Case cases[] = {
      {{Key('a')}, "", 'A', 0},
      {{Key('A')}, "", 'A', 0},
      {{Key('r')}, "", 'R', 0},
      {{kEscKey, Key('i'), kF1Key, Key('R')}, "", 'R', 3},
      {{Key('x'), kF1Key}, "\x3B", 0, 1},                                 // an allowed extended key
      {{Extended(72), Key('a')}, std::string_view("\0\x3B", 2), 'A', 1},  // a NUL ends the set
  };
  for (const Case& c : cases) {
    tones_.clear();
    for (const KeyEvent& k : c.typed) keys_.TypeLater({k});
    EXPECT_EQ(AskLetter("AR", c.scans), c.answer);
    EXPECT_EQ(WrongKeyBeeps(), c.beeps);
    EXPECT_EQ(keys_.Left(), 0u);
  }
}

TEST_F(Keyboard, WaitForKeyDiscardsTypeAheadButYesNoDoesNot) {
  keys_.TypeAhead({Key('y'), kF1Key});
  keys_.TypeLater({kF1Key});
  EXPECT_EQ(WaitForKey(), 0);
  EXPECT_EQ(LastScanCode(), 59);

  keys_.TypeAhead({Key('n')});
  keys_.TypeLater({Key('y')});
  EXPECT_FALSE(AskYesNo());
  EXPECT_EQ(keys_.Left(), 1u);
}

TEST_F(Keyboard, FlushDropsBothHalvesOfExtendedKeys) {
  keys_.TypeAhead({Extended(80), Key('x')});
  FlushKeyboard();
  keys_.TypeLater({Key('z')});
  EXPECT_EQ(ReadKey(), 'z');
}

TEST_F(Keyboard, EscapePressed) {
  struct Case {
    std::vector<KeyEvent> waiting;
    bool pressed;
  };
  const Case cases[] = {
      {{}, false},
      {{Key('x')}, false},
      {{kEscKey}, true},
      {{Extended(27)}, true},  // an extended key compares its scan code
      {{Extended(72)}, false},
  };
  for (const Case& c : cases) {
    for (const KeyEvent& k : c.waiting) keys_.TypeAhead({k});
    EXPECT_EQ(EscapePressed(27), c.pressed);
    EXPECT_EQ(keys_.Left(), 0u);  // consumed whether or not it matched
  }
  // The poll does not touch what ReadKey reported.
  keys_.TypeLater({kEscKey});
  ReadKey();
  keys_.TypeAhead({Key('x')});
  EscapePressed(27);
  EXPECT_TRUE(EscapeSeen());
}

TEST_F(Keyboard, EndOfInputEndsTheRunWithALine) {
  WriteString("Insert");
  try {
    WaitForKey();
    FAIL() << "no end";
  } catch (const testing::ProcessEnded& e) {
    EXPECT_EQ(e.code, platform::kExitInputEnded);
  }
  EXPECT_EQ(Row(1, 0, 37), "End of input while waiting for a key. ");
}

TEST_F(Keyboard, RejectionToneSoundsAtItsPitch) {
  keys_.TypeLater({Key('?'), Key('n')});
  AskYesNo();
  ASSERT_EQ(tones_.size(), 1u);
  EXPECT_EQ(tones_[0], (platform::Tone{225, 30}));
}

}  // namespace
}  // namespace dvx
