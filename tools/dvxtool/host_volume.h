// Volume bytes in host files: a volume file read in place, or the unnamed
// temporary copy of a container member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/dvxtool/sources.h"

namespace dvx::tool {

// A host file read with pread; the descriptor is closed when the last user
// goes.
class FdVolume : public VolumeData {
 public:
  FdVolume(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FdVolume() override;
  FdVolume(const FdVolume&) = delete;
  FdVolume& operator=(const FdVolume&) = delete;
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Opens a host file as a volume. A name that is a link is followed: the user
// named the file. Null with a message when it cannot be opened or is no
// regular file.
std::shared_ptr<VolumeData> OpenHostVolume(const std::string& path, std::string& error);

// A file in the temporary folder that has no name: it is unlinked as soon as
// it is made, so that it is gone however dvxtool ends, even when killed.
// Open for reading and writing; -1 with the reason in `error` when it cannot
// be made.
int MakeUnnamedTempFile(std::string& error);

// Writes all of `bytes` to `fd`; false with errno set when a write fails.
bool WriteAll(int fd, const uint8_t* bytes, size_t count);

}  // namespace dvx::tool
