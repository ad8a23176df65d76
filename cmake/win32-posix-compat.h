// The POSIX calls the tools and the test helpers still make directly
// (mkdir with a mode, mkdtemp, utimes, setenv, the _r time calls), for the mingw-w64 build: forced
// in with -include for those targets only. The program's own floors never need it: they reach the
// host through platform/.
#pragma once

#ifndef _CRT_RAND_S
#define _CRT_RAND_S  // rand_s
#endif

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utime.h>
#include <time.h>

#include "platform/text/errno_codes.h"  // ENOMEDIUM, EDQUOT

#ifdef __cplusplus
// The mode has no meaning on Windows; the directory inherits its ACL.
inline int mkdir(const char* path, int /*mode*/) {
  return _mkdir(path);
}

inline struct tm* localtime_r(const time_t* when, struct tm* out) {
  return localtime_s(out, when) == 0 ? out : nullptr;
}
inline struct tm* gmtime_r(const time_t* when, struct tm* out) {
  return gmtime_s(out, when) == 0 ? out : nullptr;
}
inline time_t timegm(struct tm* utc) {
  return _mkgmtime(utc);
}
inline int setenv(const char* name, const char* value, int /*overwrite*/) {
  return _putenv_s(name, value);
}
// A path's wide string as the value (std::filesystem::path::c_str()).
inline int setenv(const char* name, const wchar_t* value, int /*overwrite*/) {
  wchar_t wideName[64] = {};
  for (size_t i = 0; name[i] != '\0' && i + 1 < 64; ++i)
    wideName[i] = static_cast<wchar_t>(name[i]);
  return _wputenv_s(wideName, value);
}
inline int unsetenv(const char* name) {
  return _putenv_s(name, "");
}

// The modification (and access) time, to the second.
inline int utimes(const char* path, const struct timeval times[2]) {
  struct _utimbuf stamp = {times[0].tv_sec, times[1].tv_sec};
  return _utime(path, &stamp);
}

inline int utimes(const wchar_t* path, const struct timeval times[2]) {
  struct _utimbuf stamp = {times[0].tv_sec, times[1].tv_sec};
  return _wutime(path, &stamp);
}

// Replaces the trailing XXXXXX and makes the directory, again on a clash.
inline char* mkdtemp(char* pattern) {
  size_t length = strlen(pattern);
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned value = 0;
    for (size_t i = length - 6; i < length; ++i) {
      rand_s(&value);
      pattern[i] = kLetters[value % (sizeof kLetters - 1)];
    }
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
#endif
