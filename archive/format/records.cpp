#include "archive/format/records.h"

#include <cstring>
#include <string>

#include "platform/text/dos_names.h"
#include "platform/text/little_endian.h"

namespace dvx {

std::string_view DirEntry::Name() const {
  size_t n = 0;
  while (n < kNameBytes && name[n] != '\0') ++n;
  return std::string_view(name, n);
}

ArchiveHeader DecodeHeader(const uint8_t* bytes) {
  ArchiveHeader header;
  header.fileCount = platform::GetLe16(bytes);
  header.totalBytes = platform::GetLe32(bytes + 2);
  std::memcpy(header.setupOptions.data(), bytes + 6, header.setupOptions.size());
  return header;
}

void EncodeHeader(const ArchiveHeader& header, uint8_t* bytes) {
  platform::PutLe16(bytes, header.fileCount);
  platform::PutLe32(bytes + 2, header.totalBytes);
  std::memcpy(bytes + 6, header.setupOptions.data(), header.setupOptions.size());
}

// Time comes before date in an entry, the reverse of how they are usually named.
DirEntry DecodeDirEntry(const uint8_t* bytes) {
  DirEntry entry;
  std::memcpy(entry.name, bytes, kNameBytes);
  entry.time = platform::GetLe16(bytes + 13);
  entry.date = platform::GetLe16(bytes + 15);
  entry.size = platform::GetLe32(bytes + 17);
  return entry;
}

void EncodeDirEntry(const DirEntry& entry, uint8_t* bytes) {
  std::memcpy(bytes, entry.name, kNameBytes);
  platform::PutLe16(bytes + 13, entry.time);
  platform::PutLe16(bytes + 15, entry.date);
  platform::PutLe32(bytes + 17, entry.size);
}

BlockRecord DecodeBlockRecord(const uint8_t* bytes) {
  BlockRecord record;
  record.unpackedLength = platform::GetLe16(bytes);
  record.storedLength = platform::GetLe16(bytes + 2);
  return record;
}

void EncodeBlockRecord(const BlockRecord& record, uint8_t* bytes) {
  platform::PutLe16(bytes, record.unpackedLength);
  platform::PutLe16(bytes + 2, record.storedLength);
}

// Volume numbers run from 1 to 99. A larger number keeps its first two digits,
// as a two-character field cuts a number that is too wide for it.
std::string VolumeFileName(std::string_view volumeBase, unsigned volumeNumber) {
  std::string digits = std::to_string(volumeNumber);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  std::string name(volumeBase);
  name += digits.substr(0, 2);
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
