// The files of a sound set, read at any offset: one walk without decoding
// learns where each block record lies (the block index), and a read decodes
// only the blocks it touches, keeping the last few decoded in a small cache.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/format/set_reader.h"
#include "tools/dvxtool/mount_files.h"

namespace dvx::tool {

class IndexedFiles : public FileBytes {
 public:
  // Memory the cache holds: kCachedBlocks blocks of kMaxBlockBytes (about
  // 500 KiB); the index takes 24 bytes for each block of the set.
  static constexpr size_t kCachedBlocks = 16;

  // `reader` has opened the set and not walked it yet; it is used by this
  // object alone from now on. `owner` keeps whatever it reads from alive.
  explicit IndexedFiles(SetReader& reader, std::shared_ptr<void> owner = {});

  // Walks every block record once. Returns the fault that stopped the walk
  // (none when every file's last block was reached): the files from that
  // one on cannot be read.
  SetError Build();

  ReadStatus Read(size_t file, uint64_t offset, std::span<uint8_t> out) override;

  // Blocks decoded so far (a read served from the cache decodes none).
  uint64_t DecodedBlocks() const;

 private:
  struct IndexedBlock {
    uint32_t fileOffset = 0;
    uint32_t index = 0;  // its number within the file
    StreamPosition at;   // where its record starts
    uint16_t length = 0;
  };
  struct Slot {
    size_t file = SIZE_MAX;
    size_t block = 0;  // in files_[file]
    uint64_t lastUse = 0;
    std::unique_ptr<uint8_t[]> bytes;
  };

  const uint8_t* Decoded(size_t file, size_t block);
  Slot& Victim();

  SetReader& reader_;
  std::shared_ptr<void> owner_;
  std::vector<std::vector<IndexedBlock>> files_;  // only blocks with bytes
  std::array<Slot, kCachedBlocks> cache_;
  uint64_t uses_ = 0;
  uint64_t decoded_ = 0;
  mutable std::mutex mutex_;  // the reader, the cache and the counters
};

}  // namespace dvx::tool
