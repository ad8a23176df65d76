#include "tools/dvxtool/copy_budget.h"

#include <algorithm>

#include "archive/format/rules.h"

namespace dvx::tool {

void CopyBudget::AllowSet(const std::string& setName, uint64_t bytes) {
  setName_ = setName;
  setAllowed_ = bytes;
}

uint64_t CopyBudget::Remaining(CopyPurpose purpose) const {
  if (purpose == CopyPurpose::kImage) return kImageCopyBytes - imageUsed_;
  return setAllowed_ - setUsed_;
}

void CopyBudget::Spend(CopyPurpose purpose, uint64_t bytes) {
  uint64_t& used = purpose == CopyPurpose::kImage ? imageUsed_ : setUsed_;
  used += std::min(bytes, Remaining(purpose));
}

std::string CopyBudget::Refusal(CopyPurpose purpose) const {
  if (purpose == CopyPurpose::kImage) {
    return "copying it would pass the " + std::to_string(kImageCopyBytes) +
           " bytes of temporary space allowed for disk images in archives";
  }
  if (setName_.empty()) return "no volume may be copied before volume 1 has been read";
  return "copying it would pass the " + std::to_string(setAllowed_) +
         " bytes of temporary space that set " + setName_ + " may use";
}

std::optional<uint64_t> SetCopyAllowance(std::span<const uint8_t> head) {
  if (head.size() < kHeaderBytes) return std::nullopt;
  const ArchiveHeader header = DecodeHeader(head.data());
  if (CheckFileCount(header.fileCount) != FileCountVerdict::kOk) return std::nullopt;
  const size_t directoryEnd = kHeaderBytes + kDirEntryBytes * header.fileCount;
  if (head.size() < directoryEnd) return std::nullopt;
  uint64_t sum = 0;
  for (size_t i = 0; i < header.fileCount; ++i) {
    sum += DecodeDirEntry(head.data() + kHeaderBytes + kDirEntryBytes * i).size;
  }
  const uint64_t files = std::min<uint64_t>(std::max<uint64_t>(header.totalBytes, sum), 0xFFFFFFFF);
  return directoryEnd + files + files / 8 + (uint64_t{1} << 20);
}

std::string TooLargeToCopy(const std::string& label) {
  return label + " is larger than a volume or a FAT12/FAT16 disk can be (" +
         std::to_string(kMaxMemberBytes) + " bytes); it is not copied";
}

}  // namespace dvx::tool
