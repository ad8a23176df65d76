// A freshly formatted FAT12 floppy image holding one file: what dvxpack
// --image writes for each volume. The layout is the one a DOS FORMAT gives a
// disk of that format (boot sector with its parameter block, two FATs, the
// root directory, the data area), then a volume label and the one file, its
// clusters contiguous from cluster 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/floppy_formats.h"

namespace dvx {

struct FatImageFile {
  std::string name;  // a DOS 8.3 name in upper case, "VX.V01"
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t sizeBytes = 0;
  // The volume's number in its set (1 to 99): the low byte of the image's
  // serial, so that the images of one set never share a serial even when
  // they are stamped alike.
  uint8_t volumeNumber = 0;
};

// Byte offset of the data area (cluster 2) in an image of `format`.
uint32_t FatDataOffset(const FloppyFormat& format);

// Checks that `format` makes a FAT12 disk, that `label` (1 to 11 characters
// of a DOS name, upper case) and `file.name` can be written, and that the file
// fits on the disk. Returns false with one line in `error` otherwise.
bool CheckFatImage(const FloppyFormat& format, std::string_view label, const FatImageFile& file,
                   std::string& error);

// Everything of the image before the data area: boot sector, both FATs with
// the file's chain, and the root directory with the label and the file.
// `serial` is the volume serial number. Call CheckFatImage first.
std::vector<uint8_t> FatImageHead(const FloppyFormat& format, std::string_view label,
                                  const FatImageFile& file, uint32_t serial);

// Writes the whole image to `imagePath`: the head, then the file's bytes
// read from `dataPath` (exactly file.sizeBytes of them), then zeros to the
// size of the disk. Returns false with one line in `error`; the caller
// removes a partial image.
bool WriteFatImage(const std::string& imagePath, const FloppyFormat& format, std::string_view label,
                   const FatImageFile& file, const std::string& dataPath, std::string& error);

}  // namespace dvx
