#include "archive/format/rules.h"

#include <array>

#include "archive/format/names.h"

namespace dvx {
namespace {

// In the order of the verdicts.
constexpr std::array<const char*, 5> kBlockNames = {"ok", "too-long", "packed-too-long",
                                                    "packed-empty", "overrun"};
constexpr std::array<const char*, 5> kBlockTexts = {
    "keeps the limits", "unpacks to more than 31744 bytes", "is packed in more than 21504 bytes",
    "is packed but unpacks to no bytes", "runs past the end of its file"};
static_assert(kBlockNames.size() == static_cast<size_t>(BlockVerdict::kOverrun) + 1);
static_assert(kMaxBlockBytes == 31744 && kMaxPackedBytes == 21504, "the words name the limits");

constexpr std::array<const char*, 3> kFileCountNames = {"ok", "no-files", "too-many-files"};
constexpr std::array<const char*, 3> kFileCountTexts = {"is within 1 to 512", "is below 1",
                                                        "is above 512"};
static_assert(kFileCountNames.size() == static_cast<size_t>(FileCountVerdict::kTooMany) + 1);
static_assert(kMaxFiles == 512, "the words name the limit");

}  // namespace

BlockVerdict CheckBlockRecord(const BlockRecord& record) {
  if (record.unpackedLength > kMaxBlockBytes) return BlockVerdict::kTooLong;
  if (record.IsRaw()) return BlockVerdict::kOk;
  if (record.storedLength > kMaxPackedBytes) return BlockVerdict::kPackedTooLong;
  if (record.unpackedLength == 0) return BlockVerdict::kPackedEmpty;
  return BlockVerdict::kOk;
}

BlockVerdict CheckBlockRecord(const BlockRecord& record, uint32_t remaining) {
  const BlockVerdict alone = CheckBlockRecord(record);
  if (alone != BlockVerdict::kOk) return alone;
  return record.unpackedLength > remaining ? BlockVerdict::kOverrun : BlockVerdict::kOk;
}

FileCountVerdict CheckFileCount(uint16_t fileCount) {
  if (fileCount < 1) return FileCountVerdict::kNoFiles;
  if (fileCount > kMaxFiles) return FileCountVerdict::kTooMany;
  return FileCountVerdict::kOk;
}

const char* VerdictName(BlockVerdict verdict) {
  return NameIn(kBlockNames, verdict);
}

const char* VerdictText(BlockVerdict verdict) {
  return NameIn(kBlockTexts, verdict);
}

const char* VerdictName(FileCountVerdict verdict) {
  return NameIn(kFileCountNames, verdict);
}

const char* VerdictText(FileCountVerdict verdict) {
  return NameIn(kFileCountTexts, verdict);
}

}  // namespace dvx
