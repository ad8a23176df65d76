#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/keys.h"

namespace dvx::platform {
namespace {

// kWait (80h) in the input stands for "no byte came in time" (a timeout).
constexpr char kWait = '\x80';
std::vector<KeyEvent> Decode(std::string_view input) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  for (char c : input) {
    if (c == kWait && decoder.Pending()) {
      decoder.Timeout();
    } else {
      decoder.Feed(static_cast<uint8_t>(c));
    }
  }
  KeyEvent key;
  while (decoder.Next(key)) keys.push_back(key);
  return keys;
}

constexpr KeyEvent Ch(char c) {
  return KeyEvent{static_cast<uint8_t>(c), 0};
}
constexpr KeyEvent Ext(uint8_t scan) {
  return KeyEvent{0, scan};
}
constexpr KeyEvent kEsc{27, 0};

TEST(KeyDecoder, BytesToKeys) {
  struct Case {
    std::string_view input;
    std::vector<KeyEvent> keys;
  };
  const Case cases[] = {
      {"ab", {Ch('a'), Ch('b')}},
      {"\r", {Ch(13)}},
      {"\n", {Ch(13)}},
      {"\x7f", {Ch(8)}},
      {std::string_view("\0", 1), {Ext(3)}},  // Ctrl-@
      {"\x1b\x80", {kEsc}},                   // a lone Escape after the wait
      {"\x1b", {}},                           // still waiting for more
      {"\x1b\x1b\x80", {kEsc, kEsc}},
      {"\x1by\x1bY\x1bq\x1bm", {Ext(21), Ext(21), Ext(16), Ext(50)}},  // Alt and a letter
      {"\x1b"
       "1\x1b"
       "9\x1b"
       "0",
       {Ext(120), Ext(128), Ext(129)}},  // Alt and a digit
      {"\x1b,", {kEsc, Ch(',')}},        // Escape then a key that takes no Alt
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"\x1bOA\x1bOD", {Ext(72), Ext(75)}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {Ext(71), Ext(79), Ext(71), Ext(79)}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {Ext(71), Ext(79), Ext(71), Ext(79)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {Ext(59), Ext(63), Ext(64), Ext(68)}},
      {"\x1b[23~\x1b[24~", {Ext(133), Ext(134)}},
      {"\x1b[[A\x1b[[E", {Ext(59), Ext(63)}},      // the Linux console's F1 and F5
      {"\x1b[1;5A\x1b[3;2~", {Ext(72), Ext(83)}},  // modifiers are ignored
      {"\x1b[99~x", {Ch('x')}},                    // unknown sequences are dropped
      {"\x1b[200~", {}},
      {"\x1b[\x80", {kEsc, Ch('[')}},  // Escape and "[" typed apart
      {"\x1bO\x80", {kEsc, Ch('O')}},
      {"\x1b[12\x01q", {Ch('q')}},  // a broken sequence is dropped
      {"y\x1b[Bn", {Ch('y'), Ext(80), Ch('n')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.input), c.keys)
        << "input of " << c.input.size() << " bytes: " << std::string(c.input.substr(1));
  }
}

TEST(KeyDecoder, KeysTypedFarAheadAreKeptUpToTheBuffer) {
  KeyDecoder decoder;
  for (int i = 0; i < 1000; ++i) decoder.Feed('k');
  int n = 0;
  KeyEvent key;
  while (decoder.Next(key)) ++n;
  EXPECT_EQ(n, 64);
  decoder.Feed('z');
  ASSERT_TRUE(decoder.Next(key));
  EXPECT_EQ(key, Ch('z'));
}

}  // namespace
}  // namespace dvx::platform
