#include "paths/destination.h"

#include "console/dialogs.h"
#include "console/output.h"
#include "console/text.h"
#include "dos/dos.h"
#include "paths/drive_space.h"
#include "paths/path_text.h"
#include "platform/process/process.h"
#include "session/cmdline.h"
#include "session/options.h"
#include "session/session.h"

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
    Session.DestDir = GetDir(0);
  } else {
    Session.DestDir = GetArgument(2, kPathCapacity + 1);
    if (!Session.DestDir.empty() && Session.DestDir[0] == '/')
      Session.DestDir = GetDir(0);
    else
      Session.DestDir = UpperAscii(Session.DestDir);
  }
  if (!NormalFormFits(Session.DestDir)) {
    // Cut to fit, it would name another directory, or lose the final "\" so
    // that every file name ran into the last level and the files overwrote
    // one another.
    WriteText(Join("Path too long: ", Session.DestDir), 1);
    Terminate(TerminateMode::Aborted);
  }
  NormalizePath(Session.DestDir, true);
  if (!DirectoryExists(Session.DestDir)) {
    if (!Options.MakePath &&
        !ConfirmBox(Join(Session.DestDir, " does not exist as a path, create(y/n)."))) {
      // A declined destination is no completed run: it exits 1.
      TerminateWithExitCode(TerminateMode::Help, platform::kExitAborted);
    }
    std::string dir = Session.DestDir.substr(0, Session.DestDir.size() - 1);
    MkDir(dir);
    if (LastIoError() != 0) {
      WriteText(DosErrorText(LastIoError(), kPathCapacity + 1), 1);
      Terminate(TerminateMode::Aborted);
    }
  }
  QueryDriveSpace(Session.DestDir[0], DestSpace);
}

}  // namespace dvx
