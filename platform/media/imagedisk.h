// ImageDisk (.IMD) images: a text header and comment, then one record per
// track with the sectors in the order the drive met them, each sector either
// stored whole, stored as one fill byte, or recorded as unreadable. The
// reader lays the sectors out as a raw image and keeps the damage the image
// records: sectors without data are unreadable, sectors read with a data
// error are suspect.
#pragma once

#include <cstdint>
#include <span>

#include "platform/media/decoded_image.h"

namespace dvx::platform {

// Decodes `file` into `out`. The geometry is the highest cylinder plus one,
// the heads seen, and the span of sector numbers seen over the whole disk
// (from the lowest, normally 1); every track must use one sector size. A
// sector or a track the image does not hold is unreadable. When a track
// holds a sector number twice, the first copy is kept unless a later one was
// read without an error. False, with `error` naming what is wrong and where,
// for anything malformed or larger than kMaxDecodedImageBytes; the work is
// linear in the size of the file.
bool ReadImageDisk(std::span<const uint8_t> file, DecodedImage& out, ImageError& error);

}  // namespace dvx::platform
