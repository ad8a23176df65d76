// dvxtool convert in the Windows build: tar, zip and 7z archives are written through libarchive,
// which that build is made without. The command is there and says so, as for an output that
// cannot be written.
#include "tools/dvxtool/commands.h"

namespace dvx::tool {

int RunConvert(const Options& options) {
  const std::string error = "cannot write " + options.output +
                            ": writing tar, zip and 7z archives is not available in the "
                            "Windows build; use dvxtool extract";
  Complain(error);
  if (options.json) {
    Json doc;
    doc["command"] = "convert";
    doc["output"] = options.output;
    doc["error"] = error;
    PrintJson(doc);
  }
  return kExitUsage;
}

}  // namespace dvx::tool
