// A medium whose image records damage: the bytes come from an inner source
// (a raw image file, or the sectors an archival image decoded into memory),
// the damage from a DamageMap. A medium may be longer than its inner source
// (an image cut short): the missing end is unreadable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/media/damage_map.h"
#include "platform/media/media_source.h"

namespace dvx::platform {

class DamagedMediaSource final : public MediaSource {
 public:
  // `sizeBytes` is the medium's size; bytes past the inner source's end are
  // marked unreadable.
  DamagedMediaSource(std::unique_ptr<MediaSource> inner, DamageMap damage, uint64_t sizeBytes);

  MediaStatus Size(uint64_t& bytes) override;
  // As a drive reads: a request that touches an unreadable or a suspect byte
  // fails as a DataError (the drive reported the sector bad when the image
  // was made, so DOS would have failed on it too).
  MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  void Release() override;

  // Fails only where the inner source itself fails.
  MediaStatus ReadWithDamage(uint64_t offset, std::span<uint8_t> out) override;
  const DamageMap* Damage() const override { return &damage_; }

 private:
  MediaStatus InnerSize(uint64_t& bytes);

  std::unique_ptr<MediaSource> inner_;
  DamageMap damage_;
  uint64_t sizeBytes_ = 0;
  bool cutMarked_ = false;
};

}  // namespace dvx::platform
