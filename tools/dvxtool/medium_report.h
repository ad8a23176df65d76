// What the reports say of volumes read from a damaged medium: how many of a
// volume's bytes the image could not read or read only with a data error,
// and the image's own totals, in JSON beside each volume and on standard
// error once for each damaged image.
#pragma once

#include "tools/dvxtool/report.h"
#include "tools/dvxtool/sources.h"

namespace dvx::tool {

// Adds to a present volume's JSON object "unreadable" and "suspect" (its
// bytes in each state: 0 where nothing recorded damage) and "image": null
// for a volume not on a disk image, else {"path", "mapfile" (null for none),
// "unreadable", "suspect" (the image's bytes), "lost_directory_sectors",
// "lost_fat_sectors"}.
void AddMediumJson(Json& volume, VolumeData& data);

// One line on standard error for each image the set's volumes were read from
// that records damage, or whose directory or FAT sectors could not be read:
// "disk.img: 512 unreadable and 0 suspect bytes (VX.V01: 512 unreadable,
// 0 suspect); 1 directory sector passed over, its entries not seen".
void ReportMediumDamage(SetVolumes& volumes);

}  // namespace dvx::tool
