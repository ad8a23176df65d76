// The Windows build mounts nothing (there is no FUSE there): the spool is
// never filled, and says so if it is asked to be.
#include "tools/dvxtool/mount_spool.h"

namespace dvx::tool {

SpooledFiles::~SpooledFiles() = default;

bool SpooledFiles::Begin(const std::vector<DirEntry>&, std::string& error) {
  error = "mounting is not available in the Windows build";
  return false;
}

void SpooledFiles::Data(size_t, uint32_t, std::span<const uint8_t>) {}

ReadStatus SpooledFiles::Read(size_t, uint64_t, std::span<uint8_t>) {
  return ReadStatus::kDamaged;
}

}  // namespace dvx::tool
