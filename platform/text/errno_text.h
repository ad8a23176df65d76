// The host's words for an errno value, for messages of the modern programs.
#pragma once

#include <string>

namespace dvx::platform {

std::string ErrnoText(int error);

}  // namespace dvx::platform
