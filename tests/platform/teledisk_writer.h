// A writer of TeleDisk images for tests: every field can be set, every check
// can be written wrong, and the advanced form is packed with the tests'
// LZHUF packer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dvx::testing {

enum class TdEncoding : uint8_t { Raw = 0, Repeats = 1, Runs = 2 };

struct TdSector {
  uint8_t cylinder = 0;  // the sector's ID (the track's by default: see Track())
  uint8_t head = 0;
  uint8_t number = 1;
  uint8_t sizeCode = 2;
  uint8_t flags = 0;
  std::vector<uint8_t> data;  // the sector's bytes; not written when the flags say none
  TdEncoding encoding = TdEncoding::Raw;
  std::optional<uint8_t> encodingByte;        // written in place of `encoding`
  std::optional<std::vector<uint8_t>> block;  // written in place of the encoded data
  std::optional<uint8_t> crc;                 // written in place of the right check
};

struct TdTrack {
  uint8_t cylinder = 0;
  uint8_t head = 0;  // as written, with any density bit
  std::vector<TdSector> sectors;
  std::optional<uint8_t> sectorCount;  // written in place of sectors.size()
  std::optional<uint8_t> crc;
};

struct TdImage {
  bool advanced = false;
  uint8_t sequence = 0;
  uint8_t version = 0x21;
  uint8_t dataRate = 0;   // 250 kbps: what libdsk expects of a 720K disk
  uint8_t driveType = 3;  // 3.5-inch
  uint8_t sides = 2;
  std::optional<std::string> comment;  // lines separated by '\n'
  std::optional<uint16_t> commentCrc;
  std::optional<uint16_t> headerCrc;
  std::vector<TdTrack> tracks;
  bool endMarker = true;
};

// The encoded form of a sector's bytes (Repeats and Runs need an even size).
std::vector<uint8_t> EncodeSector(std::span<const uint8_t> data, TdEncoding encoding);

// The body after the 12-byte header, before any packing.
std::vector<uint8_t> WriteTeleDiskBody(const TdImage& image);
std::vector<uint8_t> WriteTeleDisk(const TdImage& image);

// A track of sectors 1..n of 128 << sizeCode bytes, cut from `raw` (track
// `index` of the image, cylinder-major).
TdTrack Track(uint8_t cylinder, uint8_t head, std::span<const uint8_t> raw, size_t index,
              unsigned sectors, uint8_t sizeCode, TdEncoding encoding);

}  // namespace dvx::testing
