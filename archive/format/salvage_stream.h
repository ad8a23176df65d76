// The volumes of a damaged set as one stream of bytes, for salvage's walk,
// search and fill: sizes asked once, reads of exactly n bytes within a
// volume or across volume ends, which bytes the medium read soundly, and a
// volume that failed a read left out from then on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/format/records.h"
#include "archive/format/set_reader.h"

namespace dvx::salvage {

// The volumes as one stream of bytes: sizes asked once, reads across volume
// ends, and a volume that failed a read left out from then on.
class Stream {
 public:
  explicit Stream(VolumeProvider& volumes) : volumes_(volumes) {
    for (unsigned n = 1; n <= kMaxVolumes; ++n) {
      std::optional<uint64_t> size = volumes.VolumeSize(n);
      exists_[n] = size.has_value();
      sizes_[n] = size.value_or(0);
      if (exists_[n]) {
        highest_ = n;
        largest_ = std::max(largest_, sizes_[n]);
      }
    }
    for (unsigned n = 1; n < highest_; ++n) full_ = std::max(full_, sizes_[n]);
  }

  // Whether a volume from `from` up to before `to` is shorter than a full
  // one (the largest before the last) by a record or more (a packer closes
  // a volume up to 3 bytes early when the next record would not fit): bytes
  // may be missing there (a cut of whole blocks lines the records after it
  // up), so nothing is followed across it.
  bool ShortBetween(unsigned from, unsigned to) const {
    for (unsigned n = from; n < to && n <= kMaxVolumes; ++n) {
      if (n < highest_ && sizes_[n] + kBlockRecordBytes <= full_) return true;
    }
    return false;
  }

  bool Exists(unsigned n) const { return n >= 1 && n <= kMaxVolumes && exists_[n]; }
  uint64_t Size(unsigned n) const { return Exists(n) ? sizes_[n] : 0; }
  bool Usable(unsigned n) const { return Exists(n) && sizes_[n] > 0 && !failed_[n]; }
  bool Failed(unsigned n) const { return n >= 1 && n <= kMaxVolumes && failed_[n]; }
  void MarkFailed(unsigned n) {
    if (n >= 1 && n <= kMaxVolumes) failed_[n] = true;
  }
  unsigned Highest() const { return highest_; }  // the highest volume there, even empty
  // A byte of the n from `offset` was never read: what the volume gives
  // there means nothing, so no record is taken from it.
  bool Unreadable(unsigned volume, uint64_t offset, uint64_t n) {
    const platform::DamageMap* damage = volumes_.VolumeDamage(volume);
    return damage != nullptr &&
           damage->Worst(offset, offset + n) == platform::SectorState::Unreadable;
  }
  // Every byte of the n from `offset` was read soundly.
  bool Sound(unsigned volume, uint64_t offset, uint64_t n) { return !Unsound(volume, offset, n); }
  // A byte of the n from `offset` was not read soundly (unreadable, or read
  // with a data error and so perhaps changed): a record there may be taken
  // as the walk meets it, but never as a place to take the stream up again.
  bool Unsound(unsigned volume, uint64_t offset, uint64_t n) {
    const platform::DamageMap* damage = volumes_.VolumeDamage(volume);
    return damage != nullptr && damage->Worst(offset, offset + n) != platform::SectorState::Good;
  }
  uint64_t Largest() const { return largest_; }

  // Exactly n bytes of one volume.
  bool ReadIn(unsigned volume, uint64_t offset, uint8_t* out, size_t n) {
    if (!Usable(volume) || offset > sizes_[volume] || sizes_[volume] - offset < n) return false;
    size_t have = 0;
    while (have < n) {
      size_t got = 0;
      std::string why;
      if (!volumes_.ReadVolume(volume, offset + have, out + have, n - have, got, why) || got == 0) {
        failed_[volume] = true;
        return false;
      }
      have += got;
    }
    return true;
  }

  // Moves `at` over used-up volumes to where the next byte lies. False when
  // that volume cannot be read (missing, empty, failed, past the last).
  bool Settle(StreamPosition& at) const {
    for (;;) {
      if (!Usable(at.volume)) return false;
      if (at.offset < sizes_[at.volume]) return true;
      if (at.volume >= kMaxVolumes) return false;
      at = StreamPosition{at.volume + 1, 0};
    }
  }

  // n bytes from `at` on, across volume ends; skipped when out is null.
  bool ReadOn(StreamPosition& at, uint8_t* out, size_t n) {
    size_t have = 0;
    while (have < n) {
      if (!Settle(at)) return false;
      size_t take =
          static_cast<size_t>(std::min<uint64_t>(n - have, sizes_[at.volume] - at.offset));
      if (out != nullptr && !ReadIn(at.volume, at.offset, out + have, take)) return false;
      at.offset += take;
      have += take;
    }
    return true;
  }

 private:
  VolumeProvider& volumes_;
  bool exists_[kMaxVolumes + 1] = {};
  bool failed_[kMaxVolumes + 1] = {};
  uint64_t sizes_[kMaxVolumes + 1] = {};
  unsigned highest_ = 0;
  uint64_t largest_ = 0;
  uint64_t full_ = 0;  // the largest volume before the last
};

}  // namespace dvx::salvage
