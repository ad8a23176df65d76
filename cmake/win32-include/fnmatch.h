// fnmatch for the mingw-w64 build, which has none: the shell's wildcards (*, ? and [...] with !
// or ^ and ranges, \ quoting the next character), ASCII letters alike in either case with
// FNM_CASEFOLD. No other flag is known, nor collating elements ([.x.]) (win32-posix-compat.cpp).
#pragma once

#define FNM_NOMATCH 1
#define FNM_CASEFOLD 0x10

int fnmatch(const char* pattern, const char* text, int flags);
