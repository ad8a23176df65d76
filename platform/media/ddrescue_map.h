// GNU ddrescue mapfiles: the record ddrescue keeps of which parts of a
// medium it has copied into an image. Comment lines, one status line
// (position, status, and since ddrescue 1.21 the pass), then one line per
// block: position, size and status, the numbers in decimal, 0x hexadecimal
// or 0 octal. Only a finished block ('+') was read; the others ('?' not
// tried, '*' not trimmed, '/' not scraped, '-' bad sector) hold no bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/media/damage_map.h"
#include "platform/media/decoded_image.h"

namespace dvx::platform {

// Bounds on a mapfile: far above what ddrescue writes for a floppy or a
// small disk, so that a hostile one cannot make the reader grow without end.
constexpr size_t kMaxMapLines = size_t{1} << 20;
constexpr size_t kMaxMapLineBytes = 1024;

// Reads the mapfile `text` for an image of `imageBytes` bytes and marks in
// `out` every byte that is not in a finished block as unreadable: the bytes
// of the other blocks, and the bytes no block covers. Blocks past the end of
// the image are clipped. The blocks must come in order, without overlap
// (gaps are unknown, hence unreadable). False for a malformed mapfile, with
// `error.offset` the line number (from 1) and the message naming what is
// wrong and quoting the line.
bool ReadDdrescueMap(std::string_view text, uint64_t imageBytes, DamageMap& out, ImageError& error);

}  // namespace dvx::platform
