// dvxtool help [COMMAND]: the same text as --help, for those who type the
// command's name first.
#include <cstdio>

#include "tools/dvxtool/cli.h"
#include "tools/dvxtool/commands.h"

namespace dvx::tool {

int RunHelp(const Options& options) {
  const std::string text = HelpText(options.helpTopic, HelpWidth());
  if (text.empty()) {
    Complain("no command \"" + options.helpTopic + "\"; the commands: list, test, extract, " +
             "convert, help");
    return kExitUsage;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace dvx::tool
