// What the end of the process needs from the host, one implementation per
// host (process_posix.cpp, process_win32.cpp); process.cpp holds the rest.
#pragma once

#include <cstdint>

namespace dvx::platform {

// Writes `length` bytes at `offset` of the open file `fd`, as far as it
// goes. Safe in a signal handler (and in the break handler's thread).
void WritePendingBytes(int fd, const uint8_t* bytes, uint64_t offset, uint32_t length);

// Ends the process at once with `code`, running nothing more.
[[noreturn]] void EndProcessNow(int code);

}  // namespace dvx::platform
