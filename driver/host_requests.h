// The host command line's own requests, answered before the DOS program
// starts: "dvx --help" and "dvx --version" as the only argument. Any other
// command line goes to the program as its DOS command tail.
#pragma once

#include <string>

namespace dvx {

enum class HostRequest { None, Help, Version };

HostRequest HostRequestOf(int argc, const char* const* argv);

// What the request prints on standard output: the help box's lines as
// UTF-8, or "dvx VERSION".
std::string HostRequestText(HostRequest request);

}  // namespace dvx
