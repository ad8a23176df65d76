// Names from outside reach the terminal only through PrintableText: no byte
// of a set's directory or a container's member name may act on the screen.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/printable.h"

namespace dvx::platform {
namespace {

TEST(PrintableText, KeepsCharactersAndEscapesWhatWouldActOnTheTerminal) {
  struct Case {
    std::string_view what;
    std::string_view text;
    std::string_view shown;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"a plain name", "README.TXT", "README.TXT"},
      {"code page 437 glyphs and accents", "\xE2\x98\xBA \xC3\x84 \xE2\x95\x94",
       "\xE2\x98\xBA \xC3\x84 \xE2\x95\x94"},
      {"a four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a backslash stays", "A\\B", "A\\B"},
      {"clear screen", "\x1B[2J.TXT", "\\x1b[2J.TXT"},
      {"a bell", "A\aB", "A\\x07B"},
      {"a title sequence", "\x1B]0;pwned\x07.V01", "\\x1b]0;pwned\\x07.V01"},
      {"NUL, tab, newline, DEL", "a\0b\tc\nd\x7F"sv, "a\\x00b\\x09c\\x0ad\\x7f"},
      {"bytes of no character", "\xFF\xFE", "\\xff\\xfe"},
      {"a stray continuation byte",
       "A\x80"
       "B",
       "A\\x80B"},
      {"a character cut short",
       "\xE2\x82"
       "A",
       "\\xe2\\x82A"},
      {"cut at the end", "A\xC3", "A\\xc3"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a C1 control (CSI)",
       "\xC2\x9B"
       "2J",
       "\\u009b2J"},
      {"a right-to-left override", "EVIL\xE2\x80\xAEtxt.EXE", "EVIL\\u202etxt.EXE"},
      {"an isolate", "\xE2\x81\xA6x", "\\u2066x"},
      {"the line separator",
       "A\xE2\x80\xA8"
       "B",
       "A\\u2028B"},
      {"the last character before the separators", "\xE2\x80\xA7", "\xE2\x80\xA7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = PrintableText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(PrintableText(shown), shown) << "printing twice changes nothing";
  }
}

TEST(PrintableText, EveryByteValueAloneComesOutPrintable) {
  for (int b = 0; b < 256; ++b) {
    const std::string shown = PrintableText(std::string(1, static_cast<char>(b)));
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(shown, std::string(1, static_cast<char>(b)));
      continue;
    }
    char expected[8];
    std::snprintf(expected, sizeof expected, "\\x%02x", b);
    EXPECT_EQ(shown, expected) << b;
  }
}

}  // namespace
}  // namespace dvx::platform
