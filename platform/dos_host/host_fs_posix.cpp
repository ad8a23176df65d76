#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos_host/host_fs.h"

namespace dvx::platform {
namespace {

HostFs* override = nullptr;

int Negated() {
  return errno != 0 ? -errno : -EIO;
}

HostStat FromStat(const struct stat& st) {
  HostStat out;
  if (S_ISREG(st.st_mode)) {
    out.kind = HostKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = HostKind::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = HostKind::Symlink;
  } else {
    out.kind = HostKind::Other;
  }
  out.sizeBytes = static_cast<uint64_t>(st.st_size);
  out.modified = st.st_mtime;
  out.readOnly = (st.st_mode & S_IWUSR) == 0;
  constexpr int64_t kNsPerSecond = 1000000000;
  out.version.device = static_cast<uint64_t>(st.st_dev);
  out.version.inode = static_cast<uint64_t>(st.st_ino);
  out.version.sizeBytes = static_cast<uint64_t>(st.st_size);
  out.version.modifiedNs = int64_t{st.st_mtim.tv_sec} * kNsPerSecond + st.st_mtim.tv_nsec;
  out.version.changedNs = int64_t{st.st_ctim.tv_sec} * kNsPerSecond + st.st_ctim.tv_nsec;
  return out;
}

}  // namespace

int NativeHostFs::Open(const std::string& path, HostOpenMode mode) {
  int flags = O_CLOEXEC | O_NOFOLLOW;
  switch (mode) {
    case HostOpenMode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case HostOpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case HostOpenMode::CreateTruncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case HostOpenMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Negated();
  // A directory opens read-only on POSIX (for writing it fails with EISDIR);
  // DOS refuses it as a file.
  struct stat st {};
  if (mode == HostOpenMode::ReadOnly && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -EISDIR;
  }
  return fd;
}

long NativeHostFs::Read(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Negated() : static_cast<long>(n);
}

long NativeHostFs::ReadAhead(int fd, void* buffer, size_t count, void* ahead, size_t aheadCount) {
  iovec parts[2] = {{buffer, count}, {ahead, aheadCount}};
  ssize_t n;
  do {
    n = ::readv(fd, parts, 2);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Negated() : static_cast<long>(n);
}

long NativeHostFs::Write(int fd, const void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::write(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Negated() : static_cast<long>(n);
}

int NativeHostFs::Close(int fd) {
  // A close interrupted by a signal has still released the descriptor on Linux.
  if (::close(fd) != 0 && errno != EINTR) return Negated();
  return 0;
}

int NativeHostFs::MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : Negated();
}

int NativeHostFs::LinkStat(const std::string& path, HostStat& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Negated();
  out = FromStat(st);
  if (out.kind == HostKind::Symlink) {
    // Describe what the link points at, but keep the kind: callers decide
    // whether the link may be followed.
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
      HostStat t = FromStat(target);
      out.sizeBytes = t.sizeBytes;
      out.modified = t.modified;
      out.readOnly = t.readOnly;
    }
  }
  return 0;
}

int NativeHostFs::FileStat(int fd, HostStat& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Negated();
  out = FromStat(st);
  return 0;
}

int NativeHostFs::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Negated();
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  return err != 0 ? -err : 0;
}

int NativeHostFs::RealPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Negated();
  out = resolved;
  std::free(resolved);
  return 0;
}

int NativeHostFs::Space(const std::string& path, HostSpace& out) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return Negated();
  out.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  out.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  return 0;
}

int NativeHostFs::SetModified(int fd, time_t when) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  return ::futimens(fd, times) == 0 ? 0 : Negated();
}

HostFs& ActiveHostFs() {
  static NativeHostFs posix;
  return override != nullptr ? *override : posix;
}

void SetHostFsForTests(HostFs* fs) {
  override = fs;
}

}  // namespace dvx::platform
