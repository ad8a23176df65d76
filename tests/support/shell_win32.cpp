// Shell command lines on Windows: the field tools some tests run are Linux
// ones, so none is ever found here and those tests skip.
#include "tests/support/shell.h"

namespace dvx::testing {

std::string ShellQuote(const std::string& arg) {
  return "\"" + arg + "\"";
}

bool HaveTool(const std::string& /*name*/) {
  return false;
}

ShellOutput RunShell(const std::string& /*command*/) {
  return ShellOutput{};
}

}  // namespace dvx::testing
