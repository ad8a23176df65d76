// The POSIX calls of win32-posix-compat.h that need Win32: a directory as a descriptor and the
// calls relative to it, positioned reads, stamps on an open file, temporary files, the console's
// size. Linked into dvxtool for the mingw-w64 build only.
#include <fcntl.h>
#include <fnmatch.h>
#include <io.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// The errno closest to a Win32 error, for the calls that go to Win32 directly.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

int Fail(DWORD error) {
  errno = ErrnoOf(error);
  return -1;
}

std::wstring Widened(const char* text, UINT codePage) {
  const int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 0) return L"";
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// The directory's path as Win32 gives it back for its handle, without the \\?\ prefix where a
// plain path says the same, so that the CRT's calls take it.
bool DirectoryPath(int dirFd, std::wstring& path) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(dirFd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD n = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  if (n == 0) return Fail(GetLastError()) == 0;
  path.assign(n, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(handle, path.data(), n, flags);
  if (got == 0 || got >= n) return Fail(GetLastError()) == 0;
  path.resize(got);
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path.replace(0, 8, L"\\\\");
  } else if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') {
    path.erase(0, 4);
  }
  return true;
}

// `name` in the directory `dirFd`; with AT_FDCWD, `name` as the CRT would take it.
bool PathAt(int dirFd, const char* name, std::wstring& path) {
  if (dirFd == AT_FDCWD) {
    path = Widened(name, CP_ACP);
    return true;
  }
  if (!DirectoryPath(dirFd, path)) return false;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += Widened(name, CP_UTF8);
  return true;
}

// 100 ns steps since 1601, as Windows counts.
FILETIME FileTimeOf(time_t when) {
  const uint64_t ticks = (static_cast<uint64_t>(when) + 11644473600ULL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

char Folded(char c, bool fold) {
  return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bracket expression whose first character (after the '[') is at `q`: 1 when it takes `c`,
// 0 when not, `after` then just past its ']'; -1 when it has no ']', the '[' being a plain
// character then.
int Bracket(const char* q, char c, bool fold, const char*& after) {
  const bool negated = *q == '!' || *q == '^';
  if (negated) ++q;
  const char folded = Folded(c, fold);
  bool taken = false;
  for (bool first = true; *q != '\0' && (first || *q != ']'); first = false) {
    const char low = *q == '\\' && q[1] != '\0' ? *++q : *q;
    char high = low;
    ++q;
    if (q[0] == '-' && q[1] != '\0' && q[1] != ']') {
      high = q[1] == '\\' && q[2] != '\0' ? q[2] : q[1];
      q += q[1] == '\\' && q[2] != '\0' ? 3 : 2;
    }
    if ((c >= low && c <= high) || (folded >= Folded(low, fold) && folded <= Folded(high, fold))) {
      taken = true;
    }
  }
  if (*q != ']') return -1;
  after = q + 1;
  return taken != negated ? 1 : 0;
}

// dvxtool extract --stdout writes a file's bytes to standard output, and a pipe must get them as
// they are: no LF made CRLF. Text lines then end in LF, as the console shows them alike.
const int kStdoutBinary = _setmode(1, _O_BINARY);

}  // namespace

int open(const char* path, dvx_compat::DirectoryFlags flags) {
  const std::wstring wide = Widened(path, CP_ACP);
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    errno = ENOTDIR;
    return -1;
  }
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | (flags.flags & _O_NOINHERIT));
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// Through CreateFileW rather than _wopen, for FILE_SHARE_DELETE: the stop handler of dvxtool
// removes the file it is writing while it is still open, which Windows allows only then.
int openat(int dirFd, const char* name, int flags, int mode) {
  std::wstring path;
  if (!PathAt(dirFd, name, path)) return -1;
  const int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
  const DWORD wanted = access == _O_RDONLY   ? GENERIC_READ
                       : access == _O_WRONLY ? GENERIC_WRITE
                                             : GENERIC_READ | GENERIC_WRITE;
  DWORD creation = OPEN_EXISTING;
  if ((flags & _O_CREAT) != 0 && (flags & _O_EXCL) != 0) {
    creation = CREATE_NEW;
  } else if ((flags & _O_CREAT) != 0) {
    creation = (flags & _O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if ((flags & _O_TRUNC) != 0) {
    creation = TRUNCATE_EXISTING;
  }
  const DWORD attributes = (flags & _O_CREAT) != 0 && (mode & _S_IWRITE) == 0
                               ? FILE_ATTRIBUTE_READONLY
                               : FILE_ATTRIBUTE_NORMAL;
  HANDLE handle =
      CreateFileW(path.c_str(), wanted, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, creation, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & _O_APPEND) | access | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  std::wstring fromPath, toPath;
  if (!PathAt(fromDir, from, fromPath) || !PathAt(toDir, to, toPath)) return -1;
  // POSIX rename replaces the target.
  if (MoveFileExW(fromPath.c_str(), toPath.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return Fail(GetLastError());
}

int unlinkat(int dirFd, const char* name, int /*flags*/) {
  std::wstring path;
  if (!PathAt(dirFd, name, path)) return -1;
  return _wunlink(path.c_str());
}

int fstatat(int dirFd, const char* name, struct stat* out, int /*flags*/) {
  std::wstring path;
  if (!PathAt(dirFd, name, path)) return -1;
  return _wstat64(path.c_str(), out);
}

int futimens(int fd, const struct timespec times[2]) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const FILETIME accessed = FileTimeOf(times[0].tv_sec);
  const FILETIME modified = FileTimeOf(times[1].tv_sec);
  if (SetFileTime(handle, nullptr, &accessed, &modified)) return 0;
  return Fail(GetLastError());
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  const DWORD wanted = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  DWORD got = 0;
  if (ReadFile(handle, buffer, wanted, &got, &at)) return static_cast<ssize_t>(got);
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  return Fail(error);
}

int mkostemp(char* pattern, int flags) {
  const size_t length = strlen(pattern);
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = length - 6; i < length; ++i) {
      unsigned value = 0;
      rand_s(&value);
      pattern[i] = kLetters[value % (sizeof kLetters - 1)];
    }
    const int fd = _open(pattern, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | flags,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int ioctl(int fd, unsigned long request, ...) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (request != TIOCGWINSZ || !GetConsoleScreenBufferInfo(handle, &info)) {
    errno = ENOTTY;
    return -1;
  }
  va_list arguments;
  va_start(arguments, request);
  winsize* size = va_arg(arguments, winsize*);
  va_end(arguments);
  size->ws_col = static_cast<unsigned short>(info.srWindow.Right - info.srWindow.Left + 1);
  size->ws_row = static_cast<unsigned short>(info.srWindow.Bottom - info.srWindow.Top + 1);
  return 0;
}

// Greedy with one way back: on a mismatch the text is taken up again one character after where
// the last '*' began to match, so a pattern costs at most its length times the text's.
int fnmatch(const char* pattern, const char* text, int flags) {
  const bool fold = (flags & FNM_CASEFOLD) != 0;
  const char* p = pattern;
  const char* t = text;
  const char* starP = nullptr;
  const char* starT = nullptr;
  while (*t != '\0') {
    if (*p == '*') {
      while (*p == '*') ++p;
      starP = p;
      starT = t;
      continue;
    }
    const char* next = p;
    bool matched = false;
    int bracket = -1;
    if (*p == '?') {
      matched = true;
      next = p + 1;
    } else if (*p == '[' && (bracket = Bracket(p + 1, *t, fold, next)) >= 0) {
      matched = bracket == 1;
    } else if (*p == '\\') {
      // A '\\' that quotes nothing, at the end, matches nothing.
      matched = p[1] != '\0' && Folded(p[1], fold) == Folded(*t, fold);
      next = p + 2;
    } else if (*p != '\0') {
      matched = Folded(*p, fold) == Folded(*t, fold);
      next = p + 1;
    }
    if (matched) {
      p = next;
      ++t;
    } else if (starP != nullptr) {
      p = starP;
      t = ++starT;
    } else {
      return FNM_NOMATCH;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 0 : FNM_NOMATCH;
}
