#include "tools/dvxtool/mount_files.h"

#include <algorithm>
#include <cstring>

namespace dvx::tool {

std::optional<size_t> MountTree::Find(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return i;
  }
  return std::nullopt;
}

ReadStatus MountTree::Read(size_t entry, uint64_t offset, std::span<uint8_t> out, size_t& got) {
  got = 0;
  const MountEntry& e = entries_.at(entry);
  if (offset >= e.size) return ReadStatus::kOk;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), e.size - offset));
  if (e.isText) {
    std::memcpy(out.data(), e.text.data() + offset, n);
  } else if (bytes_->Read(e.file, offset, out.first(n)) != ReadStatus::kOk) {
    return ReadStatus::kDamaged;
  }
  got = n;
  return ReadStatus::kOk;
}

}  // namespace dvx::tool
