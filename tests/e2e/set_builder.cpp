#include "tests/e2e/set_builder.h"

#include <cstring>

#include "archive/format/lzw.h"
#include "archive/format/records.h"
#include "tests/e2e/run_dvx.h"

namespace dvx::testing {

std::string PackBlock(const std::string& block) {
  uint16_t n =
      LzwPack(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint16_t>(block.size()));
  if (n > kPackedAreaBytes) return std::string();  // does not fit
  return std::string(reinterpret_cast<const char*>(PackedArea()), n);
}

size_t DirectoryEnd(const SetSpec& set) {
  return kHeaderBytes + kDirEntryBytes * set.files.size();
}

std::string BuildStream(const SetSpec& set) {
  ArchiveHeader header;
  header.fileCount = static_cast<uint16_t>(set.files.size());
  uint32_t total = 0;
  for (const auto& f : set.files) total += static_cast<uint32_t>(f.data.size());
  header.totalBytes = set.totalBytes.value_or(total);
  header.setupOptions = {' ', ' ', ' ', ' ', ' '};
  std::string out(kHeaderBytes, '\0');
  EncodeHeader(header, reinterpret_cast<uint8_t*>(out.data()));
  for (const auto& f : set.files) {
    DirEntry e;
    std::memcpy(e.name, f.name.data(), std::min(f.name.size(), sizeof e.name));
    e.time = f.time;
    e.date = f.date;
    e.size = static_cast<uint32_t>(f.data.size());
    std::string bytes(kDirEntryBytes, '\0');
    EncodeDirEntry(e, reinterpret_cast<uint8_t*>(bytes.data()));
    out += bytes;
  }
  for (const auto& f : set.files) {
    size_t at = 0;
    do {
      std::string block = f.data.substr(at, f.blockBytes);
      std::string stored = block;
      if (f.packed && !block.empty()) {
        // Packed only where that is shorter and fits, as a packer must.
        std::string packed = PackBlock(block);
        if (!packed.empty() && packed.size() < block.size()) stored = packed;
      }
      BlockRecord r{static_cast<uint16_t>(block.size()), static_cast<uint16_t>(stored.size())};
      std::string rec(kBlockRecordBytes, '\0');
      EncodeBlockRecord(r, reinterpret_cast<uint8_t*>(rec.data()));
      out += rec;
      out += stored;
      at += block.size();
    } while (at < f.data.size());
  }
  return out;
}

std::string OneBlockStream(uint32_t size, uint16_t unpacked, const std::string& stored) {
  std::string stream(kHeaderBytes + kDirEntryBytes + kBlockRecordBytes, '\0');
  auto* p = reinterpret_cast<uint8_t*>(stream.data());
  EncodeHeader(ArchiveHeader{1, size, {}}, p);
  DirEntry e;
  std::memcpy(e.name, "A.TXT", 5);
  e.size = size;
  EncodeDirEntry(e, p + kHeaderBytes);
  EncodeBlockRecord(BlockRecord{unpacked, static_cast<uint16_t>(stored.size())},
                    p + kHeaderBytes + kDirEntryBytes);
  return stream + stored;
}

void WriteVolumes(const std::filesystem::path& dir, const std::string& stream,
                  const std::vector<size_t>& cuts, const std::string& base) {
  std::filesystem::create_directories(dir);
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s.V%02zu", base.c_str(), i + 1);
    WriteFile(dir / name, stream.substr(from, ends[i] - from));
    from = ends[i];
  }
}

}  // namespace dvx::testing
