#include "archive/records.h"

#include <cstring>

#include "console/format.h"
#include "platform/dos_names.h"

namespace dvx {
namespace {

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(uint16_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint32_t v, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::string_view DirEntry::Name() const {
  size_t n = 0;
  while (n < kNameBytes && name[n] != '\0') ++n;
  return std::string_view(name, n);
}

ArchiveHeader DecodeHeader(const uint8_t* bytes) {
  ArchiveHeader header;
  header.fileCount = Get16(bytes);
  header.totalBytes = Get32(bytes + 2);
  std::memcpy(header.setupOptions.data(), bytes + 6, header.setupOptions.size());
  return header;
}

void EncodeHeader(const ArchiveHeader& header, uint8_t* bytes) {
  Put16(header.fileCount, bytes);
  Put32(header.totalBytes, bytes + 2);
  std::memcpy(bytes + 6, header.setupOptions.data(), header.setupOptions.size());
}

// Time comes before date in an entry, the reverse of how they are usually named.
DirEntry DecodeDirEntry(const uint8_t* bytes) {
  DirEntry entry;
  std::memcpy(entry.name, bytes, kNameBytes);
  entry.time = Get16(bytes + 13);
  entry.date = Get16(bytes + 15);
  entry.size = Get32(bytes + 17);
  return entry;
}

void EncodeDirEntry(const DirEntry& entry, uint8_t* bytes) {
  std::memcpy(bytes, entry.name, kNameBytes);
  Put16(entry.time, bytes + 13);
  Put16(entry.date, bytes + 15);
  Put32(entry.size, bytes + 17);
}

BlockRecord DecodeBlockRecord(const uint8_t* bytes) {
  BlockRecord record;
  record.unpackedLength = Get16(bytes);
  record.storedLength = Get16(bytes + 2);
  return record;
}

void EncodeBlockRecord(const BlockRecord& record, uint8_t* bytes) {
  Put16(record.unpackedLength, bytes);
  Put16(record.storedLength, bytes + 2);
}

// Volume numbers run from 1 to 99. A larger number keeps its first two digits,
// as a two-character field cuts a number that is too wide for it.
std::string VolumeFileName(std::string_view volumeBase, unsigned volumeNumber) {
  std::string name(volumeBase);
  name += ZeroPadded(volumeNumber, 2);
  return name;
}

bool IsPlainDosName(std::string_view name) {
  return platform::IsDosName(name, platform::kPlainName);
}

bool IsPlainDosName(const DirEntry& entry) {
  std::string_view name(entry.name, kNameBytes);
  size_t nul = name.find('\0');
  return nul != std::string_view::npos && IsPlainDosName(name.substr(0, nul));
}

}  // namespace dvx
