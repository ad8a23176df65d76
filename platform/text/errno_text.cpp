#include "platform/text/errno_text.h"

#include <cstring>

namespace dvx::platform {

std::string ErrnoText(int error) {
  return std::strerror(error);
}

}  // namespace dvx::platform
