// The volume files on a FAT floppy or disk image held in memory, read
// through their cluster chains as a salvage reads them: on an image that
// records damage, unreadable bytes come as zeros and the volume says which
// they are, so that the set reader never hands them on as sound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_source.h"
#include "web/dropped_volumes.h"

namespace dvx::web {

// Why OpenImageBytes gave no disk.
enum class ImageFailure {
  kNone,
  kNoFileSystem,  // it reads, but holds no FAT file system: likely no image at all
  kUndecodable,   // an archival image or a mapfile that does not decode
};

// Opens `bytes` as a disk (raw, ImageDisk or TeleDisk, told by content; a
// raw one with the ddrescue mapfile `mapText`). Null with the failure and a
// message when the image cannot be decoded or holds no FAT file system.
std::unique_ptr<platform::MediaSource> OpenImageBytes(std::vector<uint8_t> bytes,
                                                      const std::optional<std::string>& mapText,
                                                      ImageFailure& failure, std::string& error);

// Adds the volume files found on the image (its root and subdirectories,
// breadth first) to `out`, labelled "label:DIR/NAME.Vnn". False with a
// message when its root cannot be read.
bool ScanImage(const std::string& label, std::unique_ptr<platform::MediaSource> media,
               std::vector<FoundVolume>& out, std::string& error);

}  // namespace dvx::web
