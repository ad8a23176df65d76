#include "paths/destination.h"

#include "console/dialogs.h"
#include "console/output.h"
#include "console/text.h"
#include "dos/dos.h"
#include "driver/cmdline.h"
#include "driver/options.h"
#include "driver/run.h"
#include "paths/drive_space.h"
#include "paths/path_text.h"
#include "platform/process.h"

namespace dvx {

bool DirectoryExists(std::string_view path) {
  std::string copy(UpToNul(path));
  if (!copy.empty() && copy.back() == '\\') copy.pop_back();
  if (!copy.empty() && copy.back() == ':') {
    bool saved = ReportIoErrors();
    SetReportIoErrors(false);
    std::string marker = copy + "\\exists.yes";
    FileHandle handle = Open(marker);
    bool result = LastIoError() == 0;
    if (!result) {
      handle = Create(marker);
      result = LastIoError() == 0;
    }
    if (result) Close(handle);
    SetReportIoErrors(saved);
    return result;
  }
  SearchRecord record;
  return ReadFirstEntry(copy, kAttrDirectory, record);
}

void PrepareDestination() {
  if (ArgumentCount() < 2) {
    DestDir = GetDir(0);
  } else {
    DestDir = GetArgument(2, kPathCapacity + 1);
    if (!DestDir.empty() && DestDir[0] == '/')
      DestDir = GetDir(0);
    else
      DestDir = UpperAscii(DestDir);
  }
  if (!NormalFormFits(DestDir)) {
    // Cut to fit, it would name another directory, or lose the final "\" so
    // that every file name ran into the last level and the files overwrote
    // one another.
    WriteText(Join("Path too long: ", DestDir), 1);
    Terminate(kAborted);
  }
  NormalizePath(DestDir, true);
  if (!DirectoryExists(DestDir)) {
    if (!Options.MakePath &&
        !ConfirmBox(Join(DestDir, " does not exist as a path, create(y/n)."))) {
      // A declined destination is no completed run: it exits 1.
      TerminateWithExitCode(kHelp, platform::kExitAborted);
    }
    std::string dir = DestDir.substr(0, DestDir.size() - 1);
    MkDir(dir);
    if (LastIoError() != 0) {
      WriteText(DosErrorText(LastIoError(), kPathCapacity + 1), 1);
      Terminate(kAborted);
    }
  }
  QueryDriveSpace(DestDir[0], DestSpace);
}

}  // namespace dvx
