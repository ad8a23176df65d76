// Writing to a host file descriptor from the screen code: no allocation and
// no stdio, so the exit and signal paths may use it.
#pragma once

#include <cstddef>

namespace dvx::platform {

// Writes all of data, again after an interruption; gives up on an error.
// Standard output or error whose reader has gone (EPIPE) is written no more:
// the screen is lost, the run goes on.
void WriteAll(int fd, const char* data, size_t size);

}  // namespace dvx::platform
