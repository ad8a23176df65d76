#include "platform/media/damage_map.h"

#include <algorithm>
#include <iterator>

namespace dvx::platform {

void DamageMap::Mark(uint64_t begin, uint64_t end, SectorState state) {
  if (begin >= end || state == SectorState::Good) return;
  if (state == SectorState::Unreadable) {
    Set(begin, end, state);
    return;
  }
  // Suspect only where nothing worse is marked: fill the gaps between the
  // unreadable spans.
  uint64_t at = begin;
  for (const ByteRange& bad : Ranges(SectorState::Unreadable, begin, end)) {
    if (at < bad.begin) Set(at, bad.begin, state);
    at = bad.end;
  }
  if (at < end) Set(at, end, state);
}

// Makes [begin, end) one span of `state`, cutting whatever it overlaps.
void DamageMap::Set(uint64_t begin, uint64_t end, SectorState state) {
  auto it = ranges_.upper_bound(begin);
  if (it != ranges_.begin()) --it;
  std::vector<std::pair<uint64_t, Span>> keep;
  while (it != ranges_.end() && it->first < end) {
    uint64_t b = it->first;
    Span s = it->second;
    if (s.end <= begin) {
      ++it;
      continue;
    }
    if (b < begin) keep.push_back({b, Span{begin, s.state}});
    if (s.end > end) keep.push_back({end, Span{s.end, s.state}});
    it = ranges_.erase(it);
  }
  for (const auto& [b, s] : keep) ranges_[b] = s;
  ranges_[begin] = Span{end, state};

  // Join with neighbours of the same state.
  auto self = ranges_.find(begin);
  if (self != ranges_.begin()) {
    auto prev = std::prev(self);
    if (prev->second.end == begin && prev->second.state == state) {
      prev->second.end = self->second.end;
      ranges_.erase(self);
      self = prev;
    }
  }
  auto next = std::next(self);
  if (next != ranges_.end() && next->first == self->second.end && next->second.state == state) {
    self->second.end = next->second.end;
    ranges_.erase(next);
  }
}

SectorState DamageMap::Worst(uint64_t begin, uint64_t end) const {
  SectorState worst = SectorState::Good;
  if (begin >= end) return worst;
  auto it = ranges_.upper_bound(begin);
  if (it != ranges_.begin()) --it;
  for (; it != ranges_.end() && it->first < end; ++it) {
    if (it->second.end <= begin) continue;
    worst = std::max(worst, it->second.state);
  }
  return worst;
}

std::vector<ByteRange> DamageMap::Ranges(SectorState state, uint64_t begin, uint64_t end) const {
  std::vector<ByteRange> out;
  if (begin >= end) return out;
  auto it = ranges_.upper_bound(begin);
  if (it != ranges_.begin()) --it;
  for (; it != ranges_.end() && it->first < end; ++it) {
    if (it->second.end <= begin || it->second.state != state) continue;
    ByteRange r{std::max(begin, it->first), std::min(end, it->second.end)};
    if (!out.empty() && out.back().end == r.begin) {
      out.back().end = r.end;
    } else {
      out.push_back(r);
    }
  }
  return out;
}

uint64_t DamageMap::Bytes(SectorState state) const {
  uint64_t total = 0;
  for (const auto& [begin, span] : ranges_) {
    if (span.state == state) total += span.end - begin;
  }
  return total;
}

}  // namespace dvx::platform
