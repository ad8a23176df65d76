// The seed of a test's random cases. It comes from DVX_TEST_SEED when that
// is set, so a failing run can be replayed, and is drawn otherwise. Every
// failure while it is in scope says "DVX_TEST_SEED=N replays this".
//
//   const testing::TestSeed seed;
//   std::mt19937 rng(seed.value());
#pragma once

#include <gtest/gtest.h>

namespace dvx::testing {

class TestSeed {
 public:
  explicit TestSeed(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  unsigned value() const { return value_; }

 private:
  unsigned value_ = 0;
  ::testing::ScopedTrace trace_;  // after value_: it names the seed
};

}  // namespace dvx::testing
