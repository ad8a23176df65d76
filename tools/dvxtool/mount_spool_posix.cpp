#include <unistd.h>

#include <cerrno>

#include "platform/text/errno_text.h"
#include "tools/dvxtool/host_volume.h"
#include "tools/dvxtool/mount_spool.h"

namespace dvx::tool {

SpooledFiles::~SpooledFiles() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpooledFiles::Begin(const std::vector<DirEntry>& directory, std::string& error) {
  fd_ = MakeUnnamedTempFile(error);
  if (fd_ < 0) return false;
  uint64_t total = 0;
  for (const DirEntry& e : directory) {
    starts_.push_back(total);
    total += e.size;
  }
  // Every file at full length from the start: what is never written reads
  // as zeros, and a read never finds the end early.
  if (::ftruncate(fd_, static_cast<off_t>(total)) != 0) {
    error = "cannot make a temporary file: " + platform::ErrnoText(errno);
    return false;
  }
  return true;
}

void SpooledFiles::Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) {
  if (!failure_.empty() || file >= starts_.size()) return;
  uint64_t at = starts_[file] + offset;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failure_ = "cannot keep the saved bytes in a temporary file: " +
                 platform::ErrnoText(w < 0 ? errno : ENOSPC);
      return;
    }
    done += static_cast<size_t>(w);
    at += static_cast<uint64_t>(w);
  }
}

ReadStatus SpooledFiles::Read(size_t file, uint64_t offset, std::span<uint8_t> out) {
  uint64_t at = starts_.at(file) + offset;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadStatus::kDamaged;
    done += static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return ReadStatus::kOk;
}

}  // namespace dvx::tool
