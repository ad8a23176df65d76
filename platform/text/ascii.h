// Upper case as DOS names and answers know it: "a" to "z" only, every other
// byte (code page 437 letters included) kept.
#pragma once

#include <string>
#include <string_view>

namespace dvx::platform {

inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

}  // namespace dvx::platform
