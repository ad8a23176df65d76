// The archive volume format: header, directory entries and block records,
// every number unsigned and least significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvx {

constexpr size_t kHeaderBytes = 11;
constexpr size_t kDirEntryBytes = 21;
constexpr size_t kBlockRecordBytes = 4;
constexpr size_t kNameBytes = 13;
constexpr uint16_t kMaxFiles = 512;
constexpr unsigned kMaxVolumes = 99;
constexpr uint16_t kMaxBlockBytes = 31744;   // unpacked, and stored raw
constexpr uint16_t kMaxPackedBytes = 21504;  // stored packed

struct ArchiveHeader {
  uint16_t fileCount = 0;
  uint32_t totalBytes = 0;
  std::array<uint8_t, 5> setupOptions = {};
};

struct DirEntry {
  char name[kNameBytes] = {};
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
  std::string_view Name() const;  // up to the NUL, at most 13 characters
};

struct BlockRecord {
  uint16_t unpackedLength = 0;
  uint16_t storedLength = 0;
  bool IsRaw() const { return unpackedLength == storedLength; }
};

ArchiveHeader DecodeHeader(const uint8_t* bytes);  // 11 bytes
void EncodeHeader(const ArchiveHeader& header, uint8_t* bytes);
DirEntry DecodeDirEntry(const uint8_t* bytes);  // 21 bytes
void EncodeDirEntry(const DirEntry& entry, uint8_t* bytes);
BlockRecord DecodeBlockRecord(const uint8_t* bytes);  // 4 bytes
void EncodeBlockRecord(const BlockRecord& record, uint8_t* bytes);

// A plain DOS file name: 1 to 8 characters, optionally a dot and 1 to 3 more,
// none of them a control character, a blank, a path separator, a drive colon,
// a wildcard or another character DOS forbids in a name. Names are outside
// input: only such a name may be joined to a directory.
bool IsPlainDosName(std::string_view name);
// The entry's name is plain and ends with a NUL within its 13 bytes.
bool IsPlainDosName(const DirEntry& entry);

// The file name of volume n: the base ("VX.V") and n as two digits.
std::string VolumeFileName(std::string_view volumeBase, unsigned volumeNumber);

}  // namespace dvx
