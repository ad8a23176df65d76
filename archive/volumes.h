// The volume sequencer: brings the volumes of a set one after another, reads
// volume 1's header and directory, and keeps the byte accounting of the open
// volume.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format/records.h"
#include "dos/dos.h"

namespace dvx {

// The sequencer's state: the open volume and what volume 1 told of the set.
struct SequencerState {
  uint16_t VolumeNumber = 0;
  std::string VolumePath;
  FileHandle SourceHandle = kNoFile;
  uint32_t VolumeSize = 0;
  uint32_t BytesConsumed = 0;
  uint16_t FileCount = 0;
  uint32_t TotalBytes = 0;
  std::array<uint8_t, 5> SetupOptions = {};
  std::vector<DirEntry> ArchiveDirectory;
};

extern SequencerState Sequencer;

enum OpenMode : uint8_t { kOpenExisting = 1, kCreateNew = 2 };

// Advances to the next volume: prompt, locate, open; for volume 1 also the
// header, directory and summary, then the listing or the free-space check.
void OpenNextVolume(uint16_t& volumeNumber, std::string& volumePath);
void LocateVolume(std::string_view path);
uint16_t ReadExact(void* buffer, uint16_t count, std::string_view message);
// ReadExact in two halves, for a caller in the block loop whose message would
// cost an allocation to build: the read (true when complete, and counted),
// and the failure (its lines, then the end of the run).
bool TryReadExact(void* buffer, uint16_t count);
[[noreturn]] void ReadFailed(std::string_view message);
FileHandle OpenOrCreate(std::string_view name, uint8_t mode);
uint32_t FileSize(std::string_view name);

// Tests only: the sequencer's state before the first volume.
void ResetVolumesForTests();

}  // namespace dvx
