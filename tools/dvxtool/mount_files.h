// What dvxtool mount shows: the files of a set (or what a salvage saved of
// them) and, for a salvage, its reports, each read at any offset. Nothing
// here knows of the host's file system layer (mount_fuse.h serves it).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dvx::tool {

enum class ReadStatus {
  kOk,
  kDamaged,  // the bytes asked for cannot be given as sound: the read fails (EIO)
};

// The bytes of the set's files, by directory index. Read is called from
// several threads at once.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  // Fills `out` from `offset` of file `file`, whose size the caller has
  // checked: offset + out.size() is within it.
  virtual ReadStatus Read(size_t file, uint64_t offset, std::span<uint8_t> out) = 0;
};

struct MountEntry {
  std::string name;  // as shown in the folder
  uint64_t size = 0;
  std::time_t modified = 0;
  size_t file = 0;   // directory index, when `text` is empty
  std::string text;  // a report's bytes, held here
  bool isText = false;
};

// The root folder of the mount: names looked up, files read.
class MountTree {
 public:
  MountTree(std::vector<MountEntry> entries, std::unique_ptr<FileBytes> bytes)
      : entries_(std::move(entries)), bytes_(std::move(bytes)) {}

  const std::vector<MountEntry>& Entries() const { return entries_; }
  // The entry of that name (exact), or nothing.
  std::optional<size_t> Find(std::string_view name) const;
  // Reads up to out.size() bytes of entry `entry` from `offset`; `got` is
  // how many (0 at or past its end).
  ReadStatus Read(size_t entry, uint64_t offset, std::span<uint8_t> out, size_t& got);

 private:
  std::vector<MountEntry> entries_;
  std::unique_ptr<FileBytes> bytes_;
};

}  // namespace dvx::tool
