#include "tools/dvxtool/output_guard.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dvx::tool {
namespace {

namespace fs = std::filesystem;

// The directory in /sys that describes a block device, or empty off Linux.
fs::path SysBlock(dev_t device) {
  return fs::path("/sys/dev/block") /
         (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
}

// The first line of a small text file, or empty when it cannot be read.
std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The device a file system lies on, and, when that is a partition, the whole
// disk too: a source may name either.
std::vector<dev_t> DisksOf(dev_t device) {
  std::vector<dev_t> disks = {device};
  std::error_code ec;
  if (!fs::exists(SysBlock(device) / "partition", ec)) return disks;
  const std::string parent = FirstLine(fs::canonical(SysBlock(device), ec).parent_path() / "dev");
  unsigned maj = 0, min = 0;
  if (std::sscanf(parent.c_str(), "%u:%u", &maj, &min) == 2) disks.push_back(makedev(maj, min));
  return disks;
}

// The file behind a loop device, or empty when `device` is no loop device.
std::string LoopBackingFile(dev_t device) {
  return FirstLine(SysBlock(device) / "loop" / "backing_file");
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the output's folder lies on `source` ("on the disk S", "inside S
// (mounted ...)"), or empty when it does not.
std::string OnSource(const std::vector<dev_t>& disks, const struct stat& source,
                     const std::string& name) {
  for (dev_t disk : disks) {
    if (S_ISBLK(source.st_mode) && source.st_rdev == disk) return "lies on the disk " + name;
    const std::string backing = LoopBackingFile(disk);
    struct stat st {};
    if (S_ISREG(source.st_mode) && !backing.empty() && ::stat(backing.c_str(), &st) == 0 &&
        SameFile(st, source)) {
      return "lies inside " + name + " (mounted through a loop device)";
    }
  }
  return "";
}

}  // namespace

std::string OutputClash(const std::string& output, const std::vector<std::string>& sources) {
  struct stat out {};
  const bool exists = ::stat(output.c_str(), &out) == 0;
  fs::path folder = fs::path(output).parent_path();
  if (folder.empty()) folder = ".";
  struct stat dir {};
  const std::vector<dev_t> disks =
      ::stat(folder.c_str(), &dir) == 0 ? DisksOf(dir.st_dev) : std::vector<dev_t>();
  const std::string elsewhere = ", which is being read; write the archive elsewhere";
  for (const std::string& source : sources) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) continue;
    if (exists && SameFile(out, st)) {
      return "the output " + output + " is the source " + source + elsewhere;
    }
    if (std::string where = OnSource(disks, st, source); !where.empty()) {
      return "the output " + output + " " + where + elsewhere;
    }
  }
  return "";
}

}  // namespace dvx::tool
