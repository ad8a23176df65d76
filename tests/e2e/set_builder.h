// Builds archive sets byte by byte, so tests can cut the stream anywhere and
// damage it where they like.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/records.h"

namespace dvx::testing {

struct FileSpec {
  std::string name;
  std::string data;
  uint16_t time = 0x69B5;  // 13:13:42
  uint16_t date = 0x1EE4;  // 1995-07-04
  bool packed = false;
  size_t blockBytes = kMaxBlockBytes;
};

struct SetSpec {
  std::vector<FileSpec> files;
  std::optional<uint32_t> totalBytes = std::nullopt;  // the sum of the sizes when not given
};

// The whole stream: header, directory and the blocks of every file.
std::string BuildStream(const SetSpec& set);
// Offset of the first block record (the end of the directory).
size_t DirectoryEnd(const SetSpec& set);

// Cuts the stream at the given offsets into BASE.V01, BASE.V02, ... in dir.
void WriteVolumes(const std::filesystem::path& dir, const std::string& stream,
                  const std::vector<size_t>& cuts, const std::string& base = "VX");

// A one-volume set of one file A.TXT of `size` bytes whose single block has
// the given record and stored bytes, whatever they are: damaged sets included.
std::string OneBlockStream(uint32_t size, uint16_t unpacked, const std::string& stored);

// Packed form of one block through the codec; empty when it does not fit.
std::string PackBlock(const std::string& block);

}  // namespace dvx::testing
