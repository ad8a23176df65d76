// Drive letters on the host: each mapped letter is a host directory, like a
// mount point, or FAT media (medium_drive.h), and a DOS path is resolved
// below it, component by component, matched case-blind. No DOS path ever resolves outside its
// drive's directory:
// ".." stops at the root and a symbolic link whose target leaves the drive is
// treated as absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_host/dos_errors.h"
#include "platform/dos_host/dos_host.h"
#include "platform/dos_host/host_fs.h"

namespace dvx::platform {

constexpr uint8_t kDriveC = 3;  // the current drive; its current directory is the root

// Reads DVX_DRIVE_A .. DVX_DRIVE_Z once (a leading "~/" is the home
// directory, a relative path is taken from the working directory). A setting
// that names a directory, or names nothing and holds no ":", is a directory
// drive; one that names a file or a device, or holds ":" (a list of them), a
// medium drive. Without a variable, C: is the working directory. Called once
// by main() at start-up.
void InitDrivesFromEnvironment();

// One drive letter: the directory its DOS paths resolve below and the file
// calls that reach its files. Every DOS service reaches a drive's files
// through this interface only. Two kinds: a directory drive (a host
// directory, through the process's HostFs) and a medium drive
// (medium_drive.h: FAT disk images or devices, whose Files() work inside the
// disk).
class Drive {
 public:
  virtual ~Drive() = default;
  // The directory the drive's DOS paths resolve below, as Files() names it.
  virtual const std::string& Directory() const = 0;
  virtual HostFs& Files() = 0;

  // TRUE for a drive that reads a DOS disk: a search then takes the entries
  // from SearchEntries and drive space comes from DiskSpace. A directory
  // drive answers FALSE: a search lists Files() in sorted order and the
  // space is the host's.
  virtual bool ReadsDosDisk() const { return false; }
  // The entries of a directory (as Files() names it) in the order a search
  // returns them, with their DOS attributes, stamps and sizes; 0 or -errno.
  virtual int SearchEntries(const std::string& directory, std::vector<DosDirEntry>& out);
  // The disk's space in DOS's fields; 0 or -errno.
  virtual int DiskSpace(DosDriveSpace& out);
  // A prompt that asked for a disk in this drive was answered: `diskNumber`
  // is the disk it named, 0 when it named none.
  virtual void DiskPromptAnswered(uint16_t /*diskNumber*/) {}
};

// Puts a drive under a letter (1 = A:); nullptr unmaps the letter.
void MapDrive(uint8_t drive, std::unique_ptr<Drive> d);

// Tests only: map a letter to a host directory ("" unmaps it), or unmap all.
void SetDriveForTests(char letter, std::string_view hostDirectory);
void UnmapAllDrivesForTests();

// The drive of a letter (1 = A:), nullptr when the letter is unmapped.
Drive* DriveOf(uint8_t drive);
// The file calls of a drive (the process's HostFs for an unmapped letter).
HostFs& DriveFiles(uint8_t drive);
// The directory of a drive, "" when the letter is unmapped.
const std::string& DriveDirectory(uint8_t drive);

// Drive of a DOS path: the letter before ":" (1 = A:), the current drive when
// there is none, 0 for a character that is no drive letter.
uint8_t DriveOfDosPath(std::string_view dosPath);

struct ResolvedPath {
  uint8_t drive = 0;
  std::string root;           // the drive's directory, links resolved
  std::string parent;         // host directory holding the last component
  std::string hostPath;       // the host file; parent + "/" + the DOS name when absent
  HostStat stat;              // kind Missing when the last component does not exist
  HostVersion parentVersion;  // of the parent directory when it was resolved
  bool blocked = false;       // the last component is a link out of the drive or no file/dir
  bool isRoot = false;        // the path names the drive's root itself
};

// Resolves a DOS path. Fails with 15 for a drive that is not mapped, 3 when
// a directory on the way is missing, the critical error "drive not ready" when
// the drive's directory is missing or unreadable. A missing last component is
// no failure: stat.kind says Missing and hostPath is where it would be created.
// A path that names the root lists the root; rootNames, when given, then gets
// that listing's names (so a search there needs no second listing).
DosFailure ResolveDosPath(std::string_view dosPath, ResolvedPath& out,
                          std::vector<std::string>* rootNames = nullptr);

// Tells the resolution that the run has just created the missing last
// component of a resolved path (a file or a directory), so that the names
// it knows of the parent stay complete without a new listing.
void NoteCreated(const ResolvedPath& created);

// Tests only: forgets every directory's names.
void ForgetKnownNamesForTests();

// The drive's directory with links resolved, or the failure to reach it.
DosFailure DriveRoot(uint8_t drive, std::string& root);

// TRUE when hostPath lies inside root (or is root).
bool InsideRoot(const std::string& root, const std::string& hostPath);

// The name in a directory listing that a DOS name designates: an exact match
// first, else the first case-blind one in sorted order; "" when none.
std::string MatchHostName(const std::vector<std::string>& names, std::string_view dosName);

}  // namespace dvx::platform
