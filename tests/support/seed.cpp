#include "tests/support/seed.h"

#include <cstdlib>
#include <random>
#include <string>

namespace dvx::testing {
namespace {

unsigned ChooseSeed() {
  const char* given = std::getenv("DVX_TEST_SEED");
  if (given == nullptr || *given == '\0') return std::random_device{}();
  char* end = nullptr;
  const unsigned long value = std::strtoul(given, &end, 10);
  if (*end != '\0' || value > 0xFFFFFFFFul) {
    ADD_FAILURE() << "DVX_TEST_SEED=" << given << " is not a number from 0 to 4294967295";
  }
  return static_cast<unsigned>(value);
}

}  // namespace

TestSeed::TestSeed(const char* file, int line)
    : value_(ChooseSeed()),
      trace_(file, line, "DVX_TEST_SEED=" + std::to_string(value_) + " replays this") {}

}  // namespace dvx::testing
