// Any bytes as a disk image: the FAT reader opens it, walks every directory,
// searches and resolves names and reads every file. It never crashes, never
// hangs and never asks for a byte outside the image. The bytes are tried as
// they are and once more padded with zeros to the next floppy size, so that
// small inputs also reach the disks known by size alone.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/fat_volume.h"
#include "platform/media/floppy_formats.h"

namespace {

using dvx::platform::FatDirectory;
using dvx::platform::FatDirEntry;
using dvx::platform::FatFile;
using dvx::platform::FatFoundFile;
using dvx::platform::FatSpace;
using dvx::platform::FatVolume;
using dvx::platform::MediaStatus;
using dvx::platform::MemoryMediaSource;

// Files named many times over may point at the same long chain: the reading
// is capped per input so that a run stays short.
constexpr size_t kReadBudget = 8u << 20;
constexpr size_t kLookups = 64;

void Exercise(std::vector<uint8_t> image) {
  MemoryMediaSource source(std::move(image));
  FatVolume volume(source);
  if (volume.Mount() == MediaStatus::Ok) {
    FatSpace space;
    volume.Space(space);
    std::string label;
    volume.VolumeLabel(label);
    std::vector<FatFoundFile> files;
    volume.ListAllFiles(files);
    size_t budget = kReadBudget;
    std::vector<uint8_t> buffer(4096);
    // Each lookup searches the directories again: only the first files are
    // looked up by name, so that a disk of thousands of entries stays quick.
    for (size_t i = 0; i < files.size() && i < kLookups; ++i) {
      FatDirEntry entry;
      volume.Lookup(files[i].path, entry);
    }
    for (const FatFoundFile& found : files) {
      FatFile file;
      if (volume.OpenFile(found.entry, file) != MediaStatus::Ok) continue;
      uint32_t offset = 0;
      size_t done = 0;
      while (budget > 0 && volume.ReadFile(file, offset, buffer, done) == MediaStatus::Ok &&
             done > 0) {
        offset += static_cast<uint32_t>(done);
        budget -= std::min(budget, done);
      }
    }
    FatDirectory root;
    if (volume.OpenDirectory("\\", root) == MediaStatus::Ok) {
      FatDirEntry entry;
      uint32_t slot = 0;
      while (volume.NextEntry(root, slot, entry) == MediaStatus::Ok) {
        FatDirectory sub;
        if (entry.IsDirectory()) volume.OpenDirectory(entry, sub);
      }
    }
    // A disk change: everything is read again.
    volume.Forget();
    FatDirEntry entry;
    volume.Lookup("A\\..\\B\\C.D", entry);
  }
  if (source.OutOfRangeReads() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  Exercise(image);
  size_t padded = 0;
  for (const dvx::FloppyFormat& format : dvx::kFloppyFormats) {
    if (format.ImageBytes() > size && (padded == 0 || format.ImageBytes() < padded))
      padded = format.ImageBytes();
  }
  if (padded != 0) {
    image.resize(padded, 0);
    Exercise(std::move(image));
  }
  return 0;
}
