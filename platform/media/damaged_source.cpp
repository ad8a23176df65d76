#include "platform/media/damaged_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dvx::platform {

DamagedMediaSource::DamagedMediaSource(std::unique_ptr<MediaSource> inner, DamageMap damage,
                                       uint64_t sizeBytes)
    : inner_(std::move(inner)), damage_(std::move(damage)), sizeBytes_(sizeBytes) {}

// The inner source's size; the first time, whatever of the medium lies past
// it is marked unreadable.
MediaStatus DamagedMediaSource::InnerSize(uint64_t& bytes) {
  MediaStatus status = inner_->Size(bytes);
  if (status != MediaStatus::Ok) return status;
  if (!cutMarked_) {
    if (bytes < sizeBytes_) damage_.Mark(bytes, sizeBytes_, SectorState::Unreadable);
    cutMarked_ = true;
  }
  return MediaStatus::Ok;
}

MediaStatus DamagedMediaSource::Size(uint64_t& bytes) {
  uint64_t inner = 0;
  MediaStatus status = InnerSize(inner);
  bytes = status == MediaStatus::Ok ? sizeBytes_ : 0;
  return status;
}

MediaStatus DamagedMediaSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  uint64_t inner = 0;
  if (MediaStatus status = InnerSize(inner); status != MediaStatus::Ok) return status;
  if (offset > sizeBytes_ || out.size() > sizeBytes_ - offset) return MediaStatus::DataError;
  if (damage_.Worst(offset, offset + out.size()) != SectorState::Good) {
    return MediaStatus::DataError;
  }
  return inner_->ReadAt(offset, out);
}

MediaStatus DamagedMediaSource::ReadWithDamage(uint64_t offset, std::span<uint8_t> out) {
  uint64_t inner = 0;
  if (MediaStatus status = InnerSize(inner); status != MediaStatus::Ok) return status;
  if (offset > sizeBytes_ || out.size() > sizeBytes_ - offset) return MediaStatus::DataError;
  const uint64_t end = offset + out.size();
  // The part the inner source holds, then zeros over every unreadable range
  // (a raw image beside a mapfile may hold anything there).
  uint64_t held = std::min(end, std::max(offset, inner));
  if (held > offset) {
    MediaStatus status = inner_->ReadAt(offset, out.first(static_cast<size_t>(held - offset)));
    if (status != MediaStatus::Ok) return status;
  }
  for (const ByteRange& r : damage_.Ranges(SectorState::Unreadable, offset, end)) {
    std::memset(out.data() + (r.begin - offset), 0, static_cast<size_t>(r.Length()));
  }
  return MediaStatus::Ok;
}

void DamagedMediaSource::Release() {
  inner_->Release();
}

}  // namespace dvx::platform
