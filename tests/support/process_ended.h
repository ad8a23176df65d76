// What the tests' exit intercept throws instead of ending the process.
#pragma once

namespace dvx::testing {

struct ProcessEnded {
  int code = 0;
};

}  // namespace dvx::testing
