#include "tools/dvxtool/mount_index.h"

#include <algorithm>
#include <cstring>

namespace dvx::tool {

IndexedFiles::IndexedFiles(SetReader& reader, std::shared_ptr<void> owner)
    : reader_(reader), owner_(std::move(owner)), files_(reader.Directory().size()) {}

SetError IndexedFiles::Build() {
  SetBlock block;
  SetError stop;
  while (reader_.Next(block, stop, false) == SetReader::Step::kBlock) {
    // A block of no bytes holds nothing a read could ask for.
    if (block.record.unpackedLength == 0) continue;
    files_[block.file].push_back(
        {block.fileOffset, block.index, block.at, block.record.unpackedLength});
  }
  return stop;
}

uint64_t IndexedFiles::DecodedBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return decoded_;
}

IndexedFiles::Slot& IndexedFiles::Victim() {
  Slot* oldest = &cache_[0];
  for (Slot& s : cache_) {
    if (s.lastUse < oldest->lastUse) oldest = &s;
  }
  if (!oldest->bytes) oldest->bytes = std::make_unique<uint8_t[]>(kMaxBlockBytes);
  return *oldest;
}

// The bytes of block `block` of `file`, decoded now unless cached; null when
// the block is damaged (corrupt, or bytes the medium could not read soundly).
const uint8_t* IndexedFiles::Decoded(size_t file, size_t block) {
  ++uses_;
  for (Slot& s : cache_) {
    if (s.file == file && s.block == block) {
      s.lastUse = uses_;
      return s.bytes.get();
    }
  }
  const IndexedBlock& b = files_[file][block];
  Slot& slot = Victim();
  slot.file = SIZE_MAX;
  reader_.Restart(b.at, file, b.fileOffset, b.index);
  SetBlock got;
  SetError error;
  ++decoded_;
  if (reader_.Next(got, error, true, slot.bytes.get()) != SetReader::Step::kBlock || got.error ||
      got.file != file || got.index != b.index || got.data.size() != b.length) {
    return nullptr;
  }
  if (got.data.data() != slot.bytes.get()) std::memcpy(slot.bytes.get(), got.data.data(), b.length);
  slot.file = file;
  slot.block = block;
  slot.lastUse = uses_;
  return slot.bytes.get();
}

ReadStatus IndexedFiles::Read(size_t file, uint64_t offset, std::span<uint8_t> out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<IndexedBlock>& blocks = files_.at(file);
  // The block holding `offset`: the last one that starts at or before it.
  auto it = std::upper_bound(blocks.begin(), blocks.end(), offset,
                             [](uint64_t o, const IndexedBlock& b) { return o < b.fileOffset; });
  size_t done = 0;
  while (done < out.size()) {
    if (it == blocks.begin()) return ReadStatus::kDamaged;
    const IndexedBlock& b = *(it - 1);
    const uint64_t at = offset + done;
    if (at >= uint64_t{b.fileOffset} + b.length) return ReadStatus::kDamaged;  // not indexed
    const uint8_t* bytes = Decoded(file, static_cast<size_t>(it - 1 - blocks.begin()));
    if (bytes == nullptr) return ReadStatus::kDamaged;
    const size_t from = static_cast<size_t>(at - b.fileOffset);
    const size_t n = std::min<size_t>(b.length - from, out.size() - done);
    std::memcpy(out.data() + done, bytes + from, n);
    done += n;
    ++it;
  }
  return ReadStatus::kOk;
}

}  // namespace dvx::tool
