#include "driver/options.h"

namespace dvx {
OptionFlags Options;
}  // namespace dvx
