// The POSIX calls the tools and the test helpers still make directly
// (mkdir with a mode, mkdtemp, utimes, setenv, the _r time calls; for dvxtool the *at calls on a
// destination directory, pread, futimens, mkostemp), for the mingw-w64 build: forced in with
// -include for those targets only. The program's own floors never need it: they reach the host
// through platform/. What needs Win32 is in win32-posix-compat.cpp, linked into dvxtool.
#pragma once

#ifndef _CRT_RAND_S
#define _CRT_RAND_S  // rand_s
#endif

#include <direct.h>
#include <errno.h>
#include <fcntl.h>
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

// The tests make no links on Windows (those that would are skipped): lstat is stat.
inline int lstat(const char* path, struct stat* out) {
  return stat(path, out);
}
inline int lstat(const wchar_t* path, struct stat* out) {
  return _wstat64(path, out);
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

// Descriptors are binary (no newline translation, no end at ^Z) and not inherited, as POSIX
// descriptors are: every open of dvxtool's passes O_CLOEXEC.
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
// Windows follows no symbolic links when it creates a file with O_EXCL.
#define O_NOFOLLOW 0
#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100

// A directory opened as a descriptor, for the *at calls below: the CRT's open cannot open a
// directory, so O_DIRECTORY gives the flags a type of their own, and open(path, O_RDONLY |
// O_DIRECTORY | ...) then calls the overload that can.
namespace dvx_compat {
struct DirectoryFlags {
  int flags = 0;
};
inline DirectoryFlags operator|(int a, DirectoryFlags b) {
  return {a | b.flags};
}
inline DirectoryFlags operator|(DirectoryFlags a, int b) {
  return {a.flags | b};
}
}  // namespace dvx_compat
#define O_DIRECTORY (::dvx_compat::DirectoryFlags{})
int open(const char* path, dvx_compat::DirectoryFlags flags);

// `name` is relative to the directory `dirFd` (UTF-8), or with AT_FDCWD a path as the CRT takes
// it. Files are opened binary.
int openat(int dirFd, const char* name, int flags, int mode = 0);
int renameat(int fromDir, const char* from, int toDir, const char* to);
int unlinkat(int dirFd, const char* name, int flags);
int fstatat(int dirFd, const char* name, struct stat* out, int flags);
// The modification and access times, to the second.
int futimens(int fd, const struct timespec times[2]);
// Reads at `offset` without a seek of the caller's.
ssize_t pread(int fd, void* buffer, size_t count, off_t offset);
// The temporary file is deleted when it is closed: an unlink after it may fail, harmlessly.
int mkostemp(char* pattern, int flags);
#endif
