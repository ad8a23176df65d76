// Where the bytes of a disk come from: an image file or a block device on the
// host (read only, never written), an image in memory, or a wrapper that
// injects the faults of real drives for tests. The FAT reader sits on top of
// this interface and never sees errno; every failure comes back as a
// MediaStatus that the DOS layer turns into its answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/media/damage_map.h"

namespace dvx::platform {

// What a medium request ended with. The first four are about the medium as a
// whole (a DOS drive raises them as critical errors), the rest are ordinary
// answers about names.
enum class MediaStatus : uint8_t {
  Ok,
  NotReady,      // no medium, or it cannot be read at all ("drive not ready", 2)
  DataError,     // an unreadable sector, or a file's broken cluster chain (4)
  UnknownMedia,  // not a FAT disk, or its values or directories make no sense (7)
  Changed,       // a file or directory opened before the medium was dropped
  FileNotFound,  // the last name of a path does not exist
  PathNotFound,  // a directory on the way does not exist or is a file
  AccessDenied,  // a directory opened as a file
  NoMoreFiles,   // a directory search has no further entry
};

// A short English name of the status ("not ready", ...), for messages and tests.
std::string_view MediaStatusText(MediaStatus status);

// The DOS critical-error code of a status that concerns the whole medium: 2,
// 4 or 7; 0xFF for the others.
uint8_t MediaCriticalCode(MediaStatus status);

class MediaSource {
 public:
  virtual ~MediaSource() = default;

  // The size of the medium in bytes, opening it first if need be. NotReady
  // when there is no medium or it cannot be opened.
  virtual MediaStatus Size(uint64_t& bytes) = 0;
  // Exactly out.size() bytes from offset; the range must lie inside Size().
  // Nothing is promised about `out` when the status is not Ok.
  virtual MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
  // The medium may have been changed: let go of it, so that the next request
  // opens it afresh.
  virtual void Release() = 0;

  // The damage recorded for the medium when its image was made (an archival
  // image's bad sectors, a ddrescue mapfile's, the missing end of an image
  // cut short), complete once Size() has answered Ok. Null for a medium that
  // records none: a drive's bad sectors show only when they are read.
  virtual const DamageMap* Damage() const { return nullptr; }
  // As a salvage reads: every byte that has one (suspect bytes as they were
  // read), unreadable bytes as zeros; Damage() tells which is which. A medium
  // without a record reads as ReadAt does.
  virtual MediaStatus ReadWithDamage(uint64_t offset, std::span<uint8_t> out) {
    return ReadAt(offset, out);
  }
};

// The status of a failed host read or open: no medium (ENOMEDIUM, ENXIO,
// ENODEV, and any failure to read the first sector) is NotReady, EIO and the
// other read failures a DataError. The one place where errno becomes a media
// answer.
MediaStatus MediaStatusFromErrno(int err, bool firstSector);

// An image file or a block device, opened read-only on first use. A regular
// file's size is its length; a block device's is what the kernel reports (0
// means no medium). Anything else (a directory, a character device) is
// UnknownMedia. A read that finds no medium lets the device go, so that the
// next request opens it afresh.
class FileMediaSource final : public MediaSource {
 public:
  explicit FileMediaSource(std::string path) : path_(std::move(path)) {}
  ~FileMediaSource() override;
  FileMediaSource(const FileMediaSource&) = delete;
  FileMediaSource& operator=(const FileMediaSource&) = delete;

  MediaStatus Size(uint64_t& bytes) override;
  MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  void Release() override;

  const std::string& Path() const { return path_; }
  // True while a block device (a drive) is open, false for an image file or
  // before the first request.
  bool IsDevice() const { return fd_ >= 0 && device_; }

 private:
  MediaStatus Open();

  std::string path_;
  int fd_ = -1;
  uint64_t sizeBytes_ = 0;
  bool device_ = false;
};

// An image held in memory. A read outside the image is a fault of the reader
// above it: it fails as a DataError and is counted.
class MemoryMediaSource final : public MediaSource {
 public:
  MemoryMediaSource() = default;
  explicit MemoryMediaSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  MediaStatus Size(uint64_t& bytes) override;
  MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  void Release() override {}

  std::vector<uint8_t>& Bytes() { return bytes_; }
  size_t OutOfRangeReads() const { return outOfRangeReads_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t outOfRangeReads_ = 0;
};

// Tests only: the faults of a real drive in front of another source. Reads
// are counted from 1.
class FaultyMediaSource final : public MediaSource {
 public:
  explicit FaultyMediaSource(MediaSource& inner) : inner_(&inner) {}

  // While set, every request answers NotReady (the drive door is open).
  bool noMedium = false;
  // Read number `badRead` and the `badTimes` - 1 reads after it fail as a bad
  // sector; later reads of the same bytes succeed (0: no such fault).
  size_t badRead = 0;
  size_t badTimes = 1;
  // Every read that touches [badOffset, badOffset + badLength) fails as a bad
  // sector, for good.
  uint64_t badOffset = 0;
  uint64_t badLength = 0;

  // Once `afterRead` reads have been made (at once when that many have), every
  // request goes to `other`: the medium was swapped between two reads.
  void SwapAfterRead(size_t afterRead, MediaSource& other) {
    swapAfter_ = afterRead;
    swapTo_ = &other;
  }

  MediaStatus Size(uint64_t& bytes) override;
  MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  void Release() override;

  size_t Reads() const { return reads_; }
  size_t Releases() const { return releases_; }

 private:
  void ApplySwap();

  MediaSource* inner_;
  MediaSource* swapTo_ = nullptr;
  size_t swapAfter_ = 0;
  size_t reads_ = 0;
  size_t releases_ = 0;
};

}  // namespace dvx::platform
