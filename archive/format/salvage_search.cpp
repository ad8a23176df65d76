#include "archive/format/salvage_search.h"

#include <algorithm>

namespace dvx::salvage {

SlotLine::SlotLine(const std::vector<uint32_t>& sizes, Placement lowest)
    : sizes_(sizes), start_(sizes.size() + 1, 0), lowestFile_(lowest.file) {
  for (size_t f = 0; f < sizes_.size(); ++f) {
    start_[f + 1] = start_[f] + std::max<uint64_t>(sizes_[f], 1);
  }
  if (lowestFile_ >= sizes_.size()) {
    low_ = End();
    return;
  }
  low_ = start_[lowestFile_] + lowest.offset;
  for (size_t f = lowestFile_; f < sizes_.size(); ++f) {
    const uint64_t bytes = sizes_[f] - (f == lowestFile_ ? lowest.offset : 0);
    room_ += bytes;
    if (sizes_[f] > 0) widest_ = std::max(widest_, bytes);
  }
}

bool SlotLine::EmptyFileAt(uint64_t slot) const {
  if (slot >= End()) return false;
  const Placement at = At(slot);
  return sizes_[at.file] == 0;
}

Placement SlotLine::At(uint64_t slot) const {
  const size_t f =
      static_cast<size_t>(std::upper_bound(start_.begin(), start_.end(), slot) - start_.begin()) -
      1;
  return Placement{f, static_cast<uint32_t>(slot - start_[f])};
}

size_t SlotLine::FilesEndingBy(uint64_t slot) const {
  return static_cast<size_t>(std::upper_bound(start_.begin() + 1, start_.end(), slot) -
                             (start_.begin() + 1));
}

bool ChainWindow::Seek(uint64_t key) {
  while (head_ < End() && key_[head_ - base_] < key) {
    if (zeroHead_ < zeros_.size() && zeros_[zeroHead_] == head_) ++zeroHead_;
    ++head_;
  }
  // Memory stays with the window, not with the chain it has slid along.
  const size_t dropped = head_ - base_;
  if (dropped >= 4096 && dropped * 2 >= key_.size()) {
    const auto cut = static_cast<std::ptrdiff_t>(dropped);
    key_.erase(key_.begin(), key_.begin() + cut);
    bytes_.erase(bytes_.begin(), bytes_.begin() + cut);
    slots_.erase(slots_.begin(), slots_.begin() + cut);
    zeros_.erase(zeros_.begin(), zeros_.begin() + static_cast<std::ptrdiff_t>(zeroHead_));
    zeroHead_ = 0;
    base_ = head_;
  }
  if (head_ < End()) return key_[head_ - base_] == key;
  return tail_ == ChainTail::kOpen && Key(next_) == key;
}

void ChainWindow::Push(uint64_t key, uint16_t unpacked, bool whole, StreamPosition next) {
  if (unpacked == 0) zeros_.push_back(End());
  key_.push_back(key);
  bytes_.push_back(bytes_.back() + unpacked);
  slots_.push_back(slots_.back() + std::max<uint64_t>(unpacked, 1));
  lastWhole_ = whole;
  next_ = next;
}

void ChainWindow::Reopen(size_t zerosAllowed) {
  if (tail_ == ChainTail::kZeroCut && Zeros() < zerosAllowed) tail_ = ChainTail::kOpen;
}

bool ChainWindow::Alive(uint64_t key) const {
  return head_ < End() || (tail_ == ChainTail::kOpen && Key(next_) >= key);
}

bool ChainWindow::FirstWhole() const {
  return Blocks() > 1 || (Blocks() == 1 && lastWhole_);
}

// The first block index from `from` on, up to End(), whose slot is at least
// `slot`; End() + 1 when there is none.
size_t ChainWindow::FirstSlotAtLeast(int64_t slot, size_t from) const {
  if (slot <= static_cast<int64_t>(Slot(from))) return from;
  if (slot > static_cast<int64_t>(slots_.back())) return End() + 1;
  const auto begin = slots_.begin() + static_cast<std::ptrdiff_t>(from - base_);
  return base_ +
         static_cast<size_t>(std::lower_bound(begin, slots_.end(), static_cast<uint64_t>(slot)) -
                             slots_.begin());
}

// The first block k, from `from` on and below `limit`, from which the chain
// fits with block k at slot anchor + Slot(k); `limit` when there is none.
// It fits from k on when nothing breaks the rule after k: the check walks
// the file ends the chain spans from its end back, and stops at the first
// that breaks it. Whatever breaks it there breaks it for every start before.
size_t ChainWindow::Activation(const SlotLine& line, int64_t anchor, size_t from, size_t limit,
                               uint64_t& work) const {
  size_t need = FirstSlotAtLeast(static_cast<int64_t>(line.Low()) - anchor, from);
  if (need >= limit) return limit;
  const int64_t startSlot = anchor + static_cast<int64_t>(Slot(need));
  const int64_t endSlot = anchor + static_cast<int64_t>(slots_.back());
  for (size_t e = line.FilesEndingBy(static_cast<uint64_t>(endSlot)); e-- > 0;) {
    const auto fileEnd = static_cast<int64_t>(line.Start(e + 1));
    if (fileEnd <= startSlot) break;
    ++work;
    const int64_t x = fileEnd - anchor;
    const size_t i = FirstSlotAtLeast(x, need);
    // Block i - 1 ends at the file end or runs over it; an empty file's
    // slot must be one block of no bytes.
    const bool endsThere = static_cast<int64_t>(Slot(i)) == x;
    const bool emptyRight =
        !line.Empty(e) || (static_cast<int64_t>(Slot(i - 1)) == x - 1 && Bytes(i) == Bytes(i - 1));
    if (!endsThere || !emptyRight) {
      need = i;
      break;
    }
  }
  // A block of no bytes must lie on an empty file.
  for (size_t z = zeros_.size(); z-- > zeroHead_;) {
    const size_t j = zeros_[z];
    if (j < need) break;
    ++work;
    if (!line.EmptyFileAt(static_cast<uint64_t>(anchor + static_cast<int64_t>(Slot(j))))) {
      need = j + 1;
      break;
    }
  }
  return std::min(need, limit);
}

// For every first block from head_ on at once, with the window's end as it
// is: where the chain fits. An anchor (a shift between the chain's slots
// and the files' slots) that fits from block k on fits from every later
// block on, so each anchor comes down to the first block it fits from, and
// the chain from block k fits at one place exactly when one anchor fits from
// k or before and no other does. Only the two earliest anchors matter; they
// are looked for among the anchors that put a block end on a file end (a
// chain of Widest() bytes or more crosses one wherever it fits), latest
// first, so that the search stops once no later anchor can come before the
// two it has.
void ChainWindow::WorkOut(const SlotLine& line, uint64_t& work, uint64_t workLimit) {
  const size_t from = head_;
  const size_t m = End();
  worked_ = Worked{};
  worked_.valid = true;
  worked_.end = m;
  worked_.tail = tail_;
  const auto endSlots = static_cast<int64_t>(slots_.back());
  if (tail_ == ChainTail::kNaturalEnd) {
    worked_.endAnchor = static_cast<int64_t>(line.End()) - endSlots;
    worked_.fromEnd = Activation(line, worked_.endAnchor, from, m, work);
  } else {
    worked_.fromEnd = m;
  }
  size_t wideUntil = from;
  if (bytes_.back() - Bytes(from) >= line.Widest()) {
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(from - base_);
    const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(m - base_);
    wideUntil =
        base_ + static_cast<size_t>(std::upper_bound(begin, end, bytes_.back() - line.Widest()) -
                                    bytes_.begin());
  }
  worked_.wideUntil = wideUntil;
  size_t first = wideUntil;
  size_t second = wideUntil;
  int64_t anchor = 0;
  bool cut = false;
  auto consider = [&](int64_t a) {
    ++work;
    if (work > workLimit) {
      cut = true;
      return false;
    }
    if (FirstSlotAtLeast(static_cast<int64_t>(line.Low()) - a, from) >= second) return false;
    const size_t k = Activation(line, a, from, second, work);
    if (k < first) {
      second = first;
      first = k;
      anchor = a;
    } else if (k < second) {
      second = k;
    }
    return true;
  };
  // Latest first: for each file from the last, the chain ending where it
  // ends, then ending inside it.
  bool more = wideUntil > from;
  for (size_t f = line.Files(); more && f-- > line.LowestFile();) {
    more = consider(static_cast<int64_t>(line.Start(f + 1)) - endSlots);
    if (!more || line.Slots(f) < 2) continue;
    const int64_t lowest = endSlots - static_cast<int64_t>(line.Slots(f)) + 1;
    for (size_t i = FirstSlotAtLeast(lowest, from); more && i < m; ++i) {
      more = consider(static_cast<int64_t>(line.Start(f)) - static_cast<int64_t>(Slot(i)));
    }
  }
  // Cut short, a second anchor may have been missed: nothing is placed.
  worked_.first = cut ? wideUntil : first;
  worked_.second = cut ? wideUntil : second;
  worked_.anchor = anchor;
}

uint64_t ChainWindow::LargestBlockBytes() const {
  uint64_t largest = 0;
  for (size_t i = head_; i < End(); ++i) largest = std::max(largest, Bytes(i + 1) - Bytes(i));
  return largest;
}

std::optional<Placement> ChainWindow::Place(const SlotLine& line, uint64_t& work,
                                            uint64_t workLimit) {
  if (tail_ == ChainTail::kOpen || Blocks() == 0 || line.LowestFile() >= line.Files()) {
    return std::nullopt;
  }
  // A chain shorter than the widest file left is placed only from the end.
  if (tail_ != ChainTail::kNaturalEnd && Bytes() < line.Widest()) return std::nullopt;
  if (!worked_.valid || worked_.end != End() || worked_.tail != tail_)
    WorkOut(line, work, workLimit);
  const size_t k = head_;
  if (tail_ == ChainTail::kNaturalEnd && worked_.fromEnd <= k) {
    return line.At(static_cast<uint64_t>(worked_.endAnchor + static_cast<int64_t>(Slot(k))));
  }
  if (k < worked_.wideUntil && worked_.first <= k && k < worked_.second) {
    return line.At(static_cast<uint64_t>(worked_.anchor + static_cast<int64_t>(Slot(k))));
  }
  return std::nullopt;
}

ChainWindow& ChainSet::At(StreamPosition at) {
  const uint64_t key = ChainWindow::Key(at);
  // Windows the search has passed move on to it, or go.
  while (!byHead_.empty() && byHead_.begin()->first < key) {
    const size_t slot = byHead_.begin()->second;
    byHead_.erase(byHead_.begin());
    ChainWindow& w = *windows_[slot];
    w.Seek(key);
    if (w.Alive(key)) {
      byHead_.emplace(w.HeadKey(), slot);
    } else {
      windows_[slot].reset();
      free_.push_back(slot);
    }
  }
  if (!byHead_.empty() && byHead_.begin()->first == key) {
    ChainWindow& w = *windows_[byHead_.begin()->second];
    w.Seek(key);
    return w;
  }
  if (byHead_.size() >= kMaxWindows) {
    size_t shortest = byHead_.begin()->second;
    for (const auto& [k, slot] : byHead_) {
      if (windows_[slot]->Blocks() < windows_[shortest]->Blocks()) shortest = slot;
    }
    Drop(shortest);
  }
  size_t slot = windows_.size();
  if (free_.empty()) {
    windows_.emplace_back();
  } else {
    slot = free_.back();
    free_.pop_back();
  }
  windows_[slot] = std::make_unique<ChainWindow>(at);
  byHead_.emplace(key, slot);
  return *windows_[slot];
}

void ChainSet::Trim(const ChainWindow& keep) {
  for (;;) {
    size_t total = 0;
    size_t shortest = windows_.size();
    for (const auto& [k, slot] : byHead_) {
      const ChainWindow& w = *windows_[slot];
      total += w.Stored();
      if (&w != &keep &&
          (shortest == windows_.size() || w.Blocks() < windows_[shortest]->Blocks())) {
        shortest = slot;
      }
    }
    if (total <= kMaxBlocks || shortest == windows_.size()) return;
    Drop(shortest);
  }
}

void ChainSet::Drop(size_t slot) {
  const uint64_t key = windows_[slot]->HeadKey();
  for (auto it = byHead_.lower_bound(key); it != byHead_.end() && it->first == key; ++it) {
    if (it->second == slot) {
      byHead_.erase(it);
      break;
    }
  }
  windows_[slot].reset();
  free_.push_back(slot);
}

}  // namespace dvx::salvage
