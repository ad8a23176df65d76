// The DOS file, directory, drive and memory services carried out on the host.
// Every call answers as DOS does: a DOS error code (0 for success) and its
// results. Critical host conditions (drive not ready, write protect, data
// error, write fault) are put to the critical-error hook before the call
// returns; its answer retries the host operation, fails the request with
// error 255, or ignores the error, which ends the request with the extended
// error code of that critical error (19 + code), since a host request cannot
// pretend to have succeeded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/fat_layout.h"

namespace dvx::platform {

enum class CriticalReply { Ignore, Retry, Fail };
using CriticalHookFn = CriticalReply (*)(uint8_t criticalCode);

// The handler the host calls for a critical error (none: the request fails
// with error 255 without asking).
void SetCriticalErrorHook(CriticalHookFn fn);

constexpr uint16_t kNoHandle = 65535;

enum class DosAccess { ReadOnly, ReadWrite };

uint16_t DosOpenFile(std::string_view path, DosAccess access, uint16_t& handle);
// A new empty file, or an existing one (matched case-blind) truncated. A new
// file is named in the case the path gives.
uint16_t DosCreateFile(std::string_view path, uint16_t& handle);
uint16_t DosCloseFile(uint16_t handle);
// done < count at the end of the file.
uint16_t DosReadFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
// A full disk is no error: done < count. (DOS moves at most 65,535 bytes a
// call; the host takes larger counts for the batched writes of a restore.)
uint16_t DosWriteFile(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done);
// The host descriptor of a handle's file when that file is a host file that
// plain write() reaches (a file on a host directory drive); -1 otherwise. For
// the process end, which writes pending output without a DOS request.
int DosHostDescriptor(uint16_t handle);
// Stamps the file's modification time with a DOS date and time (local time).
uint16_t DosSetFileStamp(uint16_t handle, uint16_t time, uint16_t date);

struct DosDirEntry {
  uint8_t attribute = 0;  // kAttrDirectory; or kAttrArchive, with kAttrReadOnly when read-only
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
  std::string name;  // upper case, 8.3
};

// The first entry that the pattern's last component matches (8.3 wildcards
// on the upper-cased name) and the attribute mask admits (directories only
// with bit 16; on a DOS disk hidden and system entries only with bits 2 and
// 4): in sorted name order on a host directory, in directory order on a DOS
// disk. 18 when there is none.
uint16_t DosFindFirst(std::string_view pattern, uint8_t attributeMask, DosDirEntry& out);
uint16_t DosMakeDirectory(std::string_view path);

uint8_t DosCurrentDrive();  // 1 = A:
// "\" for a mapped drive (0 = current); 15 for a drive that does not exist.
uint16_t DosCurrentDirectory(uint8_t drive, std::string& out);

struct DosDriveSpace {
  uint16_t sectorsPerCluster = 0;  // 65535: no such drive; 255: failed by the handler
  uint16_t freeClusters = 0;
  uint16_t bytesPerSector = 0;
  uint16_t totalClusters = 0;
};
// On a host directory, the host's free space as DOS reported large disks:
// 512-byte sectors, 64 per cluster, at most 65,535 clusters. On a DOS disk,
// its clusters, sectors per cluster and bytes per sector.
DosDriveSpace DosGetDriveSpace(uint8_t drive);

// The user answered a prompt that asked for a disk in `drive` (0 = current,
// 1 = A:). `diskNumber` is the disk the prompt named ("Insert disk 3 ...":
// 3), 0 when it named none. Nothing read from the drive before is trusted
// after; a drive with a list of disks puts in the named one (when the list
// has it) or, for 0, the next one.
void DosDiskPromptAnswered(uint8_t drive, uint16_t diskNumber);

// Conventional memory as DOS would offer it: a 640 KB arena less a resident
// program of kResidentBytes and what the program has said it holds
// (NoteHeldMemory), less 16, never below 0.
constexpr uint32_t kConventionalBytes = 655360;
constexpr uint32_t kResidentBytes = 98304;
uint32_t DosLargestFreeBlock();
void NoteHeldMemory(int64_t deltaBytes);

// Tests only: closes every handle and forgets the held memory.
void ResetDosHostForTests();

}  // namespace dvx::platform
