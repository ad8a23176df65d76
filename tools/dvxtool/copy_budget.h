// The temporary space dvxtool may fill with copies of container members. A
// container is read front to back only, so a member must be copied out
// before it can be read at any offset; a hostile container (gigabytes of
// zeros that compress to nothing) must not fill the disk. Two allowances:
//   - disk images, copied while the sources are searched, before the set is
//     known: kImageCopyBytes together;
//   - the volumes of the chosen set, copied once its volume 1 has been read:
//     what its header and directory say the set can hold (SetCopyAllowance).
// No member larger than kMaxMemberBytes is ever copied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/format/records.h"

namespace dvx::tool {

// The largest volume the format knows, and the largest FAT12 or FAT16 disk.
constexpr uint64_t kMaxMemberBytes = 0xFFFFFFFF;
// What the disk images copied out of containers may take together.
constexpr uint64_t kImageCopyBytes = uint64_t{4} << 30;
// The first bytes of volume 1 that hold the header and the largest directory.
constexpr size_t kSetHeadBytes = kHeaderBytes + kDirEntryBytes * kMaxFiles;

enum class CopyPurpose { kImage, kSetVolume };

class CopyBudget {
 public:
  // The allowance for the volumes of set `setName`; none until it is given.
  void AllowSet(const std::string& setName, uint64_t bytes);
  uint64_t Remaining(CopyPurpose purpose) const;
  void Spend(CopyPurpose purpose, uint64_t bytes);
  // Why `bytes` more cannot be copied for `purpose` ("copying it would pass
  // ..."), for a message about the member.
  std::string Refusal(CopyPurpose purpose) const;

 private:
  std::string setName_;
  uint64_t setAllowed_ = 0;
  uint64_t setUsed_ = 0;
  uint64_t imageUsed_ = 0;
};

// The most temporary space the volumes of a set may fill, judged from the
// first bytes of its volume 1 (`head`, up to kSetHeadBytes): its header, its
// directory and its files' bytes (the larger of the header's total and the
// directory's sum, at most 4 GiB), and an eighth more and 1 MiB for the
// block records and slack. Nothing when the header or the directory is cut
// short or the file count is out of range: such a set cannot be opened, and
// nothing is copied for it.
std::optional<uint64_t> SetCopyAllowance(std::span<const uint8_t> head);

// "LABEL is larger than a volume or a FAT12/FAT16 disk can be (...)".
std::string TooLargeToCopy(const std::string& label);

}  // namespace dvx::tool
