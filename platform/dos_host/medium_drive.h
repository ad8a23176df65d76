// A drive on FAT media: one disk image or block device, or a list of them
// (the disks of the drive, one in it at a time). Its files are read through
// FatVolume, never written: a create, a write or a new directory fails as a
// write-protected disk. Searches show the entries in directory order with
// their stored attributes and stamps, and drive space comes from the FAT.
//
// The drive holds the first medium of its list at the start. When a prompt
// for a disk in the drive is answered (DiskPromptAnswered), the named disk
// of the list goes in, or, for a prompt that names none, the next one (after
// the last, the first again); and whatever was read before is dropped, so a
// floppy swapped in a real drive is seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_host/drives.h"
#include "platform/media/media_source.h"

namespace dvx::platform {

class MediumFiles;

class MediumDrive final : public Drive {
 public:
  // At least one medium; each source is read only through this drive.
  explicit MediumDrive(std::vector<std::unique_ptr<MediaSource>> media);
  ~MediumDrive() override;
  MediumDrive(const MediumDrive&) = delete;
  MediumDrive& operator=(const MediumDrive&) = delete;

  // "/": the root of the disk in the drive, as Files() names it.
  const std::string& Directory() const override;
  HostFs& Files() override;

  bool ReadsDosDisk() const override { return true; }
  int SearchEntries(const std::string& directory, std::vector<DosDirEntry>& out) override;
  int DiskSpace(DosDriveSpace& out) override;
  void DiskPromptAnswered(uint16_t diskNumber) override;

  // The medium in the drive: 0 for the first of the list.
  size_t CurrentMedium() const;
  size_t MediumCount() const;

 private:
  std::unique_ptr<MediumFiles> files_;
};

// A drive on the image files or block devices at these host paths: each an
// ImageFileSource (an image of any kind read here, told by its content, with
// the mapfile beside a raw one; a device as it is).
std::unique_ptr<Drive> MakeMediumDrive(const std::vector<std::string>& paths);

// The errno value that stands for a media status in the drive's file calls:
// ENOMEDIUM, EIO, EMEDIUMTYPE, EBADF (a file opened before the disk was
// changed), ENOENT, ENOTDIR, EISDIR; 0 for Ok.
int ErrnoOfMediaStatus(MediaStatus status);

}  // namespace dvx::platform
