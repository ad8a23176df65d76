// A disk image file opened as a medium, whatever its kind: a raw image as it
// is (with the damage of a ddrescue mapfile when one goes with it), an
// archival image decoded into memory with the damage it records. The kind is
// told by the file's content, never by its name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/decoded_image.h"
#include "platform/media/media_source.h"

namespace dvx::platform {

// The largest archival image file read into memory: its decoded disk must
// fit kMaxDecodedImageBytes anyway, and no floppy image comes near.
constexpr uint64_t kMaxArchivalImageFileBytes = uint64_t{32} << 20;

// Opens `file` as a disk. A raw image without a mapfile comes back as it is
// (`out` takes `file`); with `mapText` (the text of a ddrescue mapfile) it
// comes back as a DamagedMediaSource over the file. An ImageDisk or TeleDisk
// image is read whole and decoded; `out` is a DamagedMediaSource over the
// decoded bytes. An image shorter than its boot sector's parameter block
// says (cut short) keeps the declared size: a DamagedMediaSource whose bytes
// past the image's end are unreadable, everything before them readable. False, with `error`, when
// the file cannot be read, is of a kind not read here, does not decode, or comes with a mapfile it
// cannot have. An error in the mapfile names it in the message ("mapfile line 7:
// ...") and gives the line number as the offset.
bool OpenDiskImage(std::unique_ptr<MediaSource> file, const std::optional<std::string>& mapText,
                   std::unique_ptr<MediaSource>& out, ImageError& error);

}  // namespace dvx::platform
