#include "paths/source.h"

#include "console/output.h"
#include "console/text.h"
#include "dos/dos.h"
#include "driver/cmdline.h"
#include "driver/run.h"
#include "paths/path_text.h"

namespace dvx {

void ResolveSource() {
  if (ArgumentCount() == 0) return;
  PathParts parts = SplitPath(GetArgument(1, kPathCapacity + 1));
  SourceDir = Cut(parts.drive + parts.directory, kPathCapacity + 1);
  NormalizePath(SourceDir, true);
  std::string name = parts.name;
  if (name.empty()) return;
  if (name[0] == '*') {
    SearchRecord record;
    if (!ReadFirstEntry(Join(SourceDir, "*.V01"), kAttrArchive, record)) {
      WriteText(Join("No .V01 file found on ", SourceDir), 1);
      Terminate(kAborted);
    }
    name = SplitPath(ArrayText(record.name, sizeof record.name)).name;
  }
  VolumeBase = name + ".V";
}

}  // namespace dvx
