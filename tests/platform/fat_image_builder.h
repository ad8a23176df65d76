// Tests only: FAT12 floppy images made in memory, with files and directories
// placed where a test wants them, so that any single fault can be put in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/floppy_formats.h"

namespace dvx::testing {

// The floppy format of that name, exactly as the table spells it.
const FloppyFormat& TestFormat(std::string_view name);

class FatImageBuilder {
 public:
  // A freshly formatted disk of the format, with its parameter block.
  explicit FatImageBuilder(const FloppyFormat& format);

  std::vector<uint8_t>& Bytes() { return bytes_; }
  const FloppyFormat& Format() const { return format_; }
  uint32_t ClusterBytes() const { return format_.ClusterBytes(); }
  size_t ClusterOffset(uint16_t cluster) const;

  // Both FAT copies.
  void SetFat(uint16_t cluster, uint16_t value);
  uint16_t GetFat(uint16_t cluster) const;

  // A raw directory entry in the root (dirCluster 0) or in the first cluster
  // of a subdirectory; `name` is "NAME.EXT" or 11 raw bytes. Returns the
  // entry's offset in the image.
  size_t AddEntry(uint16_t dirCluster, std::string_view name, uint8_t attribute,
                  uint16_t firstCluster, uint32_t size, uint16_t time = 0, uint16_t date = 0);
  // A file stored in consecutive free clusters, chained and ended; returns
  // its first cluster (0 for an empty file).
  uint16_t AddFile(uint16_t dirCluster, std::string_view name, std::string_view data,
                   uint16_t time = 0, uint16_t date = 0);
  // A one-cluster subdirectory with its "." and ".." entries.
  uint16_t AddDirectory(uint16_t parentCluster, std::string_view name);

 private:
  uint16_t AllocateClusters(size_t count);

  FloppyFormat format_;
  std::vector<uint8_t> bytes_;
  uint16_t nextCluster_ = 2;
};

}  // namespace dvx::testing
