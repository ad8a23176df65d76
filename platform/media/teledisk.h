// TeleDisk images (.TD0): a 12-byte header, then (packed as one LZHUF
// stream in the "advanced compression" form, signature "td") an optional
// comment and the tracks as the program read them, each sector with its
// flags and a check of its bytes.
//
// What a sector's record says becomes its state in the decoded image:
// - data read with an error (flag 0x02), or bytes whose check fails: suspect;
// - no data (flag 0x20, or 0x10: skipped as unallocated by DOS): unreadable;
// - deleted data (flag 0x04) is kept as good: its bytes were read and
//   checked like any other;
// - a sector with no ID field (flag 0x40) is not laid out: it has no place.
// A sector recorded twice keeps its best copy; two good copies that differ
// are suspect. A track header whose check fails makes its sectors suspect
// (they may be filed under the wrong track); an image header or comment
// whose check fails makes the whole image suspect (the comment's length
// decides where the tracks begin). Nothing whose check failed is good.
#pragma once

#include <cstdint>
#include <span>

#include "platform/media/decoded_image.h"

namespace dvx::platform {

// Decodes a whole TeleDisk image, either form, into `out`. The layout: the
// highest cylinder plus one; one or two heads (the more of the header's
// sides and the tracks found); as many sectors per track as the widest span
// of sector numbers; the sector size most sectors have (sectors of another
// size are left out). Sectors and tracks the image does not hold are
// unreadable. Returns false with `error` (what and where: the offset in
// the file, or for a packed image in its unpacked form, as if it had never
// been packed) when the image is malformed or too large.
bool ReadTeleDisk(std::span<const uint8_t> file, DecodedImage& out, ImageError& error);

// TeleDisk's CRC-16: polynomial 0xA097, preset 0, bits taken from the top
// down, no final inversion. Track and sector headers keep its low byte; a
// sector's covers its unpacked bytes.
uint16_t TeleDiskCrc(std::span<const uint8_t> bytes, uint16_t crc = 0);

}  // namespace dvx::platform
