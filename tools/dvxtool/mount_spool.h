// What a salvage saved of a damaged set, for the mount: the salvage walks
// the set once and its bytes are kept in an unnamed temporary file, each
// file at full length with its lost ranges left as zeros (a hole where the
// host's file system makes one). Memory stays at one salvage's; the
// temporary file takes the saved bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/salvage.h"
#include "tools/dvxtool/mount_files.h"

namespace dvx::tool {

class SpooledFiles : public FileBytes, public SalvageSink {
 public:
  SpooledFiles() = default;
  ~SpooledFiles() override;
  SpooledFiles(const SpooledFiles&) = delete;
  SpooledFiles& operator=(const SpooledFiles&) = delete;

  // Makes the temporary file room for files of these sizes. False with a
  // message when it cannot be made.
  bool Begin(const std::vector<DirEntry>& directory, std::string& error);
  // Why saved bytes could not be kept (a full temporary folder); empty when
  // all were.
  const std::string& Failure() const { return failure_; }

  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override;
  void Settled(size_t, const SalvagedFile&) override {}
  ReadStatus Read(size_t file, uint64_t offset, std::span<uint8_t> out) override;

 private:
  int fd_ = -1;
  std::vector<uint64_t> starts_;  // each file's first byte in the temporary file
  std::string failure_;
};

}  // namespace dvx::tool
