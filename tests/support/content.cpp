#include "tests/support/content.h"

namespace dvx::testing {

std::string Text(size_t n, unsigned seed) {
  static const char* const kWords[] = {"restore ", "the ",     "floppy ", "archive ", "volume ",
                                       "block ",   "file\r\n", "date ",   "and ",     "time "};
  std::string s;
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % 10];
  }
  s.resize(n);
  return s;
}

std::string Binary(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace dvx::testing
