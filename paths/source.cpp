#include "paths/source.h"

#include "console/output.h"
#include "console/text.h"
#include "dos/dos.h"
#include "paths/path_text.h"
#include "session/cmdline.h"
#include "session/session.h"

namespace dvx {

void ResolveSource() {
  if (ArgumentCount() == 0) return;
  PathParts parts = SplitPath(GetArgument(1, kPathCapacity + 1));
  Session.SourceDir = Cut(parts.drive + parts.directory, kPathCapacity + 1);
  NormalizePath(Session.SourceDir, true);
  std::string name = parts.name;
  if (name.empty()) return;
  if (name[0] == '*') {
    SearchRecord record;
    if (!ReadFirstEntry(Join(Session.SourceDir, "*.V01"), kAttrArchive, record)) {
      WriteText(Join("No .V01 file found on ", Session.SourceDir), 1);
      Terminate(TerminateMode::Aborted);
    }
    name = SplitPath(ArrayText(record.name, sizeof record.name)).name;
  }
  Session.VolumeBase = name + ".V";
}

}  // namespace dvx
