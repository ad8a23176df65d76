// Floppy and hard-disk images as sources: a FAT12 or FAT16 file system (a
// raw floppy dump of any PC format, one without a parameter block, or the
// first FAT partition of an MBR disk image) searched for the volumes of a set
// in its root and its subdirectories. The volumes are read straight from the
// image through its FAT, a piece at a time, never copied out whole.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/media/media_source.h"
#include "tools/dvxtool/sources.h"

namespace dvx::tool {

// True when the medium holds a FAT volume that the FAT reader recognises.
// With `strict` only one with a BIOS parameter block or in a partition
// counts: a file named like a volume (NAME.V01) is taken as an image only
// then, since a volume that happens to be 160K to 360K long could pass for
// one of the earliest disks by its size and one byte.
bool IsDiskImage(platform::MediaSource& media, bool strict);

// A cheap first look at the start of a file (at least its first 515 bytes,
// fewer only when the file is shorter): false when it surely is no disk image
// that IsDiskImage would take, true when it may be one. An ImageDisk or
// TeleDisk image is always a may-be: it is decoded before it is looked at.
bool MayBeDiskImage(std::span<const uint8_t> head);

// The source for an image. `label` names it in messages (a path, or
// "container:member"); the volumes found are labelled "label:DIR/NAME.Vnn".
// The source keeps `media` for as long as any volume found in it is used.
// `mapfile` names the ddrescue mapfile applied to the medium ("" for none).
std::unique_ptr<Source> MakeImageSource(std::string label,
                                        std::unique_ptr<platform::MediaSource> media,
                                        std::string mapfile = "");

// Opens an image file's bytes as a disk, whatever its kind
// (platform::OpenDiskImage): a raw image as it is (with the damage of the
// ddrescue mapfile whose text is `mapText`; one cut short with its missing
// end unreadable), an ImageDisk or TeleDisk image decoded with the damage
// it records. Null, with a message naming `label`, when it cannot be.
std::unique_ptr<platform::MediaSource> OpenImage(const std::string& label,
                                                 std::unique_ptr<platform::MediaSource> file,
                                                 const std::optional<std::string>& mapText,
                                                 std::string& error);

// A medium over the bytes of a volume file (a container member spooled to a
// temporary file), so that it can be read as an image.
std::unique_ptr<platform::MediaSource> MediaOverData(std::shared_ptr<VolumeData> data);

}  // namespace dvx::tool
