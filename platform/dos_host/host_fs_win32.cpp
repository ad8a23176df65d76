// The host file calls on Windows: the wide-character Win32 API. Host paths
// inside the program hold code page 437 with "/" or "\" between components
// ("C:/DATA/README.TXT"); they go out as UTF-16 and listed names come back
// as code page 437 (a name with a character code page 437 lacks is not
// listed: DOS could never have named it). Descriptors are C runtime ones over
// the Win32 handles; failures are given as the errno values the DOS layer
// knows, the Win32 error that tells a critical error (write protect, not
// ready, CRC) kept apart.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/dos_host/host_fs.h"
#include "platform/text/cp437.h"
#include "platform/text/errno_codes.h"

namespace dvx::platform {
namespace {

HostFs* override = nullptr;

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return ENOMEDIUM;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
      return ENODEV;
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return EMEDIUMTYPE;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return EIO;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ETXTBSY;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int Failed() {
  return -ErrnoOf(GetLastError());
}

// The wide form of a host path, "/" as "\".
std::wstring Wide(const std::string& path) {
  std::u16string wide = Cp437ToUtf16(path);
  for (char16_t& unit : wide) {
    if (unit == u'/') unit = u'\\';
  }
  return std::wstring(wide.begin(), wide.end());
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1601 to 1970 in 100 ns

int64_t TicksOf(const FILETIME& time) {
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}
int64_t TicksOf(const LARGE_INTEGER& time) {
  return time.QuadPart;
}

HostStat FromHandle(HANDLE h, int& rc) {
  HostStat out;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    rc = Failed();
    return out;
  }
  rc = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    out.kind = HostKind::Symlink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.kind = HostKind::Directory;
  } else {
    out.kind = GetFileType(h) == FILE_TYPE_DISK ? HostKind::File : HostKind::Other;
  }
  uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  int64_t written = TicksOf(info.ftLastWriteTime) - kUnixEpochTicks;
  out.sizeBytes = size;
  out.modified = static_cast<time_t>(written / 10'000'000);
  out.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  out.version.device = info.dwVolumeSerialNumber;
  out.version.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  out.version.sizeBytes = size;
  out.version.modifiedNs = written * 100;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    out.version.changedNs = (TicksOf(basic.ChangeTime) - kUnixEpochTicks) * 100;
  }
  return out;
}

// Opens a file or directory to look at it; a link itself or what it points at.
HANDLE OpenToLook(const std::string& path, bool link) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

// "\\.\A:": a device (a floppy drive), which the media layer reads.
bool IsDevicePath(const std::string& path) {
  return path.size() > 4 && (path.starts_with("\\\\.\\") || path.starts_with("//./"));
}

}  // namespace

int NativeHostFs::Open(const std::string& path, HostOpenMode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case HostOpenMode::ReadOnly:
      break;
    case HostOpenMode::ReadWrite:
      access |= GENERIC_WRITE;
      break;
    case HostOpenMode::CreateTruncate:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case HostOpenMode::CreateNew:
      access |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  HANDLE h =
      CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return -EMFILE;
  }
  return fd;
}

long NativeHostFs::Read(int fd, void* buffer, size_t count) {
  DWORD n = 0;
  DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!ReadFile(HandleOf(fd), buffer, want, &n, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return -ErrnoOf(error);
  }
  return static_cast<long>(n);
}

long NativeHostFs::ReadAhead(int fd, void* buffer, size_t count, void* ahead, size_t aheadCount) {
  long first = Read(fd, buffer, count);
  if (first < 0 || static_cast<size_t>(first) < count || aheadCount == 0) return first;
  long more = Read(fd, ahead, aheadCount);
  return more < 0 ? first : first + more;
}

long NativeHostFs::Write(int fd, const void* buffer, size_t count) {
  DWORD n = 0;
  DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!WriteFile(HandleOf(fd), buffer, want, &n, nullptr)) return Failed();
  return static_cast<long>(n);
}

int NativeHostFs::Close(int fd) {
  return _close(fd) == 0 ? 0 : -EBADF;
}

int NativeHostFs::MakeDirectory(const std::string& path) {
  return CreateDirectoryW(Wide(path).c_str(), nullptr) ? 0 : Failed();
}

int NativeHostFs::LinkStat(const std::string& path, HostStat& out) {
  if (IsDevicePath(path)) {
    out = HostStat{};
    out.kind = HostKind::Other;
    return 0;
  }
  HANDLE h = OpenToLook(path, true);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  int rc = 0;
  out = FromHandle(h, rc);
  CloseHandle(h);
  if (rc == 0 && out.kind == HostKind::Symlink) {
    // What the link points at, keeping the kind (as on POSIX).
    HANDLE target = OpenToLook(path, false);
    if (target != INVALID_HANDLE_VALUE) {
      int targetRc = 0;
      HostStat t = FromHandle(target, targetRc);
      CloseHandle(target);
      if (targetRc == 0) {
        out.sizeBytes = t.sizeBytes;
        out.modified = t.modified;
        out.readOnly = t.readOnly;
      }
    }
  }
  return rc;
}

int NativeHostFs::FileStat(int fd, HostStat& out) {
  int rc = 0;
  out = FromHandle(HandleOf(fd), rc);
  return rc;
}

int NativeHostFs::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern = Wide(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;  // an empty drive root has no "." either
    // A file in place of the directory.
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
      HostStat st;
      if (LinkStat(path, st) == 0 && st.kind != HostKind::Directory) return -ENOTDIR;
    }
    return -ErrnoOf(error);
  }
  int rc = 0;
  do {
    std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name == u"." || name == u"..") continue;
    std::string converted;
    if (Utf16ToCp437(name, converted)) names.push_back(std::move(converted));
  } while (FindNextFileW(search, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) rc = Failed();
  FindClose(search);
  return rc;
}

int NativeHostFs::RealPath(const std::string& path, std::string& out) {
  if (IsDevicePath(path)) {
    out = path;
    return 0;
  }
  HANDLE h = OpenToLook(path, false);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  wchar_t buffer[32768];
  DWORD n = GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= 32768) return n == 0 ? Failed() : -ENAMETOOLONG;
  std::u16string_view full(reinterpret_cast<const char16_t*>(buffer), n);
  // "\\?\C:\x" is "C:/x"; "\\?\UNC\host\share\x" is "//host/share/x".
  std::u16string plain;
  if (full.starts_with(u"\\\\?\\UNC\\")) {
    plain = u"\\\\" + std::u16string(full.substr(8));
  } else if (full.starts_with(u"\\\\?\\")) {
    plain = full.substr(4);
  } else {
    plain = full;
  }
  for (char16_t& unit : plain) {
    if (unit == u'\\') unit = u'/';
  }
  if (plain.size() == 2 && plain[1] == u':') plain += u'/';
  return Utf16ToCp437(plain, out) ? 0 : -ENOENT;
}

int NativeHostFs::Space(const std::string& path, HostSpace& out) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  std::wstring wide = Wide(path);
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, &total, nullptr)) return Failed();
  out.freeBytes = available.QuadPart;
  out.totalBytes = total.QuadPart;
  return 0;
}

int NativeHostFs::SetModified(int fd, time_t when) {
  uint64_t ticks = static_cast<uint64_t>(int64_t{when} * 10'000'000 + kUnixEpochTicks);
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(HandleOf(fd), nullptr, nullptr, &written) ? 0 : Failed();
}

HostFs& ActiveHostFs() {
  static NativeHostFs native;
  return override != nullptr ? *override : native;
}

void SetHostFsForTests(HostFs* fs) {
  override = fs;
}

}  // namespace dvx::platform
