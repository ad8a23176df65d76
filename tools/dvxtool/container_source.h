// Containers as sources: zip, tar, 7z, iso or anything else libarchive
// reads, holding volumes or disk images.
//
// A container is read front to back only. A first pass lists its members and
// copies none of the volumes: a member named like a volume is read later
// from a temporary copy, made only once it is claimed for the set being read
// (and its first bytes, enough to open the set, are read without a copy). A
// member that starts like a disk image is copied during that first pass,
// since only its file system tells which volumes it holds; a raw image is
// read with the ddrescue mapfile the container holds under a name looked for
// beside an image file (disk1.img.map, disk1.map, disk1.img.mapfile),
// wherever that member lies in the container. Every copy is an
// unnamed temporary file, gone when dvxtool ends, and all of them stay
// within a CopyBudget. A hard link is read as the member it links to.
#pragma once

#include <memory>
#include <string>

#include "tools/dvxtool/copy_budget.h"
#include "tools/dvxtool/sources.h"

namespace dvx::tool {

std::unique_ptr<Source> MakeContainerSource(std::string path, std::shared_ptr<CopyBudget> budget);

}  // namespace dvx::tool
