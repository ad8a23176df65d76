// How this host writes paths on a command line: the character that joins
// several sources in one argument (as PATH joins folders), and whether a
// drive letter ("A:", "C:\SETS") is a path of its own here or only a DOS
// path that names nothing on this machine.
#pragma once

namespace dvx::tool {

char SourceListSeparator();
bool DriveLettersAreHostPaths();

}  // namespace dvx::tool
