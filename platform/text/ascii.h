// Upper case as DOS names and answers know it: "a" to "z" only, every other
// byte (code page 437 letters included) kept.
#pragma once

#include <string>
#include <string_view>

namespace dvx::platform {

inline bool IsLowerAscii(char c) {
  return c >= 'a' && c <= 'z';
}

inline char UpperAscii(char c) {
  return IsLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// TRUE when a and b are the same once upper-cased.
inline bool SameUpperAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace dvx::platform
