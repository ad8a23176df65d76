// Test helpers: a fresh temporary directory, host files with chosen stamps,
// and a strict reader of the sets dvxpack writes.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/unpack.h"
#include "archive/format/records.h"
#include "tests/temp_dir.h"

namespace dvx::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A host time from a local date and time.
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

inline void SetModified(const std::string& path, std::time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ::utimes(path.c_str(), times);
}

// Where one block of a set lies.
struct BlockInfo {
  size_t volume = 0;  // 0-based
  BlockRecord record;
};

// A set read back strictly. `problem` is empty when every rule of the format
// holds: header and directory in volume 1, no record across two volumes,
// lengths within their limits, block lengths adding up to each size, nothing
// after the last block, no empty volume.
struct SetContents {
  ArchiveHeader header;
  std::vector<DirEntry> entries;
  std::vector<Bytes> files;
  std::vector<BlockInfo> blocks;
  std::string problem;
};

inline SetContents ReadSet(const std::vector<Bytes>& volumes) {
  SetContents set;
  Bytes stream;
  std::vector<size_t> ends;  // stream offset where each volume ends
  for (const Bytes& v : volumes) {
    if (v.empty()) set.problem = "an empty volume";
    stream.insert(stream.end(), v.begin(), v.end());
    ends.push_back(stream.size());
  }
  if (!set.problem.empty() || volumes.empty()) return set;
  auto volumeOf = [&](size_t offset) {
    size_t v = 0;
    while (v < ends.size() && offset >= ends[v]) ++v;
    return v;
  };
  auto inOneVolume = [&](size_t offset, size_t n) {
    return offset + n <= stream.size() && volumeOf(offset) == volumeOf(offset + n - 1);
  };
  if (!inOneVolume(0, kHeaderBytes)) return set.problem = "header not in volume 1", set;
  set.header = DecodeHeader(stream.data());
  size_t pos = kHeaderBytes + kDirEntryBytes * set.header.fileCount;
  if (set.header.fileCount < 1 || set.header.fileCount > kMaxFiles || pos > ends[0]) {
    return set.problem = "directory not in volume 1", set;
  }
  for (size_t i = 0; i < set.header.fileCount; ++i) {
    set.entries.push_back(DecodeDirEntry(stream.data() + kHeaderBytes + kDirEntryBytes * i));
  }
  Bytes out(kMaxBlockBytes);
  for (const DirEntry& entry : set.entries) {
    Bytes file;
    do {
      if (!inOneVolume(pos, kBlockRecordBytes)) return set.problem = "record across volumes", set;
      BlockInfo block{volumeOf(pos), DecodeBlockRecord(stream.data() + pos)};
      set.blocks.push_back(block);
      pos += kBlockRecordBytes;
      const BlockRecord& r = block.record;
      if (pos + r.storedLength > stream.size()) return set.problem = "data cut short", set;
      if (r.unpackedLength > kMaxBlockBytes) return set.problem = "block too long", set;
      if (r.IsRaw()) {
        file.insert(file.end(), stream.begin() + static_cast<long>(pos),
                    stream.begin() + static_cast<long>(pos + r.storedLength));
      } else {
        if (r.storedLength > kPackedAreaBytes || r.unpackedLength == 0) {
          return set.problem = "packed block out of limits", set;
        }
        std::copy_n(stream.begin() + static_cast<long>(pos), r.storedLength, PackedArea());
        LzwUnpack(r.storedLength, r.unpackedLength, out.data());
        file.insert(file.end(), out.begin(), out.begin() + r.unpackedLength);
      }
      pos += r.storedLength;
      if (file.size() > entry.size) return set.problem = "blocks overrun the size", set;
    } while (file.size() < entry.size);
    set.files.push_back(std::move(file));
  }
  if (pos != stream.size()) set.problem = "bytes after the last block";
  return set;
}

inline std::vector<Bytes> ReadVolumes(const std::vector<std::string>& paths) {
  std::vector<Bytes> volumes;
  for (const std::string& p : paths) volumes.push_back(ReadBytes(p));
  return volumes;
}

}  // namespace dvx::testing
