#include "session/options.h"

namespace dvx {
OptionFlags Options;
}  // namespace dvx
