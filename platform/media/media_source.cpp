#include "platform/media/media_source.h"

#include <algorithm>
#include <cstring>

#include "platform/text/errno_codes.h"

namespace dvx::platform {

namespace {

bool Overlaps(uint64_t offset, uint64_t count, uint64_t start, uint64_t length) {
  return length != 0 && offset < start + length && start < offset + count;
}

}  // namespace

MediaStatus MediaStatusFromErrno(int err, bool firstSector) {
  switch (err) {
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return MediaStatus::NotReady;
    default:
      // A drive that cannot even give its first sector holds nothing usable.
      return firstSector ? MediaStatus::NotReady : MediaStatus::DataError;
  }
}

std::string_view MediaStatusText(MediaStatus status) {
  switch (status) {
    case MediaStatus::Ok:
      return "ok";
    case MediaStatus::NotReady:
      return "not ready";
    case MediaStatus::DataError:
      return "data error";
    case MediaStatus::UnknownMedia:
      return "unknown media";
    case MediaStatus::Changed:
      return "medium changed";
    case MediaStatus::FileNotFound:
      return "file not found";
    case MediaStatus::PathNotFound:
      return "path not found";
    case MediaStatus::AccessDenied:
      return "access denied";
    case MediaStatus::NoMoreFiles:
      return "no more files";
  }
  return "?";
}

uint8_t MediaCriticalCode(MediaStatus status) {
  switch (status) {
    case MediaStatus::NotReady:
      return 2;
    case MediaStatus::DataError:
      return 4;
    case MediaStatus::UnknownMedia:
      return 7;
    default:
      return 0xFF;
  }
}

// --- MemoryMediaSource ------------------------------------------------------

MediaStatus MemoryMediaSource::Size(uint64_t& bytes) {
  bytes = bytes_.size();
  return MediaStatus::Ok;
}

MediaStatus MemoryMediaSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
    ++outOfRangeReads_;
    return MediaStatus::DataError;
  }
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return MediaStatus::Ok;
}

// --- FaultyMediaSource ------------------------------------------------------

void FaultyMediaSource::ApplySwap() {
  if (swapTo_ != nullptr && reads_ >= swapAfter_) {
    inner_ = swapTo_;
    swapTo_ = nullptr;
  }
}

MediaStatus FaultyMediaSource::Size(uint64_t& bytes) {
  bytes = 0;
  ApplySwap();
  if (noMedium) return MediaStatus::NotReady;
  return inner_->Size(bytes);
}

MediaStatus FaultyMediaSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (noMedium) return MediaStatus::NotReady;
  ApplySwap();
  size_t number = ++reads_;
  if (badRead != 0 && number >= badRead && number < badRead + badTimes) {
    return MediaStatus::DataError;
  }
  if (Overlaps(offset, out.size(), badOffset, badLength)) return MediaStatus::DataError;
  return inner_->ReadAt(offset, out);
}

void FaultyMediaSource::Release() {
  ++releases_;
  ApplySwap();
  inner_->Release();
}

}  // namespace dvx::platform
