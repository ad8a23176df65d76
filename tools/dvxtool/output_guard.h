// What convert must never write over: the files it is reading. The archive
// is renamed into place at the end, so an output that is one of the sources
// would replace the only copy of the set, and one written onto a disk being
// read would change the disk under the reader.
#pragma once

#include <string>
#include <vector>

namespace dvx::tool {

// Why `output` may not be written while `sources` (as ExpandSources gives
// them) are read, or empty when it may. It may not when it is one of them
// (the same file by device and inode, whatever the path that names it), or
// when its folder lies on a disk being read: a block device given as a
// source (the whole disk or the partition), or an image given as a source
// and mounted through a loop device.
std::string OutputClash(const std::string& output, const std::vector<std::string>& sources);

}  // namespace dvx::tool
