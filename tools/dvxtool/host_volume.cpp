#include "tools/dvxtool/host_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/text/errno_text.h"

namespace dvx::tool {

FdVolume::~FdVolume() {
  ::close(fd_);
}

bool FdVolume::Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                    std::string& error) {
  got = 0;
  if (offset >= size_) return true;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      error = platform::ErrnoText(errno);
      return false;
    }
  }
}

std::shared_ptr<VolumeData> OpenHostVolume(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + platform::ErrnoText(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<FdVolume>(fd, static_cast<uint64_t>(st.st_size));
}

int MakeUnnamedTempFile(std::string& error) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string pattern = (folder / "dvxtool-XXXXXX").string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot make a temporary file: " + platform::ErrnoText(errno);
    return -1;
  }
  ::unlink(pattern.c_str());
  return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t w = ::write(fd, bytes, count);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    bytes += w;
    count -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace dvx::tool
