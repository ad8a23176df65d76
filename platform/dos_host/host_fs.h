// The host file system as the DOS layer sees it: a handful of host calls
// behind one interface, so that tests can make them fail the way real media
// do (a read-only medium, a bad sector on the n-th read, a drive directory
// that disappears). Every call returns 0 or a count on success and a negated
// errno value on failure; nothing here sets or reads errno for the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace dvx::platform {

enum class HostKind { Missing, File, Directory, Symlink, Other };

// What tells one state of a directory's entries from another: adding,
// removing or renaming an entry moves the directory's modification and change
// times (and on many file systems its size); another directory in its place
// has another device or inode. All zero when the file system gives none.
struct HostVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t sizeBytes = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool Known() const { return device != 0 || inode != 0 || modifiedNs != 0 || changedNs != 0; }
  bool operator==(const HostVersion&) const = default;
};

struct HostStat {
  HostKind kind = HostKind::Missing;
  uint64_t sizeBytes = 0;
  time_t modified = 0;
  bool readOnly = false;  // no write permission for the owner
  HostVersion version;    // of the entry itself (a link's own, not its target's)
};

struct HostSpace {
  uint64_t freeBytes = 0;  // available to an ordinary user
  uint64_t totalBytes = 0;
};

enum class HostOpenMode { ReadOnly, ReadWrite, CreateTruncate, CreateNew };

class HostFs {
 public:
  virtual ~HostFs() = default;

  // Opens a file; never follows a symbolic link in the last component. Returns
  // a descriptor or -errno.
  virtual int Open(const std::string& path, HostOpenMode mode) = 0;
  virtual long Read(int fd, void* buffer, size_t count) = 0;
  // As Read, but may go on reading past `count` bytes into `ahead` (at most
  // aheadCount bytes) in the same call: returns the bytes read in all, those
  // for `buffer` first. Without an override nothing is read ahead.
  virtual long ReadAhead(int fd, void* buffer, size_t count, void* /*ahead*/,
                         size_t /*aheadCount*/) {
    return Read(fd, buffer, count);
  }
  virtual long Write(int fd, const void* buffer, size_t count) = 0;
  virtual int Close(int fd) = 0;
  virtual int MakeDirectory(const std::string& path) = 0;
  // Does not follow a link in the last component.
  virtual int LinkStat(const std::string& path, HostStat& out) = 0;
  virtual int FileStat(int fd, HostStat& out) = 0;
  // The names in a directory, without "." and "..", in no particular order.
  virtual int ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // The path with every link resolved; fails for a dangling link.
  virtual int RealPath(const std::string& path, std::string& out) = 0;
  virtual int Space(const std::string& path, HostSpace& out) = 0;
  virtual int SetModified(int fd, time_t when) = 0;
};

// The host's own file calls: POSIX ones (host_fs_posix.cpp) or the Win32
// wide-character ones (host_fs_win32.cpp), where host paths hold code page
// 437 and "/" and the names go out and come back as UTF-16.
class NativeHostFs : public HostFs {
 public:
  int Open(const std::string& path, HostOpenMode mode) override;
  long Read(int fd, void* buffer, size_t count) override;
  long ReadAhead(int fd, void* buffer, size_t count, void* ahead, size_t aheadCount) override;
  long Write(int fd, const void* buffer, size_t count) override;
  int Close(int fd) override;
  int MakeDirectory(const std::string& path) override;
  int LinkStat(const std::string& path, HostStat& out) override;
  int FileStat(int fd, HostStat& out) override;
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  int RealPath(const std::string& path, std::string& out) override;
  int Space(const std::string& path, HostSpace& out) override;
  int SetModified(int fd, time_t when) override;
};

// The file system every DOS service goes through: the host's own unless a test
// has put another in its place.
HostFs& ActiveHostFs();

// Tests only: nullptr puts the host's own implementation back.
void SetHostFsForTests(HostFs* fs);

}  // namespace dvx::platform
