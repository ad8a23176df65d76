// A packer for LZHUF streams, for tests and fuzzers: greedy matches found
// through hash chains, coded with the same adaptive tree the unpacker uses.
// Header-only, so that a fuzzer (one source file) can use it too. Copies
// reach back at most kWindowBytes - kMaxCopy bytes and never into the
// spaces the window starts with. The last byte is padded with zero bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/media/lzhuf.h"

namespace dvx::testing {

class LzhufBitWriter {
 public:
  void Put(unsigned bit) {
    current_ = static_cast<uint8_t>(current_ << 1 | (bit & 1));
    if (++used_ == 8) Flush();
  }
  void PutBits(unsigned value, unsigned count) {
    for (unsigned i = count; i-- > 0;) Put(value >> i & 1);
  }
  std::vector<uint8_t> Finish() {
    if (used_ != 0) {
      current_ = static_cast<uint8_t>(current_ << (8 - used_));
      Flush();
    }
    return std::move(bytes_);
  }

 private:
  void Flush() {
    bytes_.push_back(current_);
    current_ = 0;
    used_ = 0;
  }
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  unsigned used_ = 0;
};

// Codes `symbol` (the path from the root to its leaf) and counts it.
inline void LzhufPutSymbol(platform::LzhufTree& tree, LzhufBitWriter& out, uint16_t symbol) {
  std::vector<unsigned> path;  // leaf first
  for (uint16_t node = tree.NodeOf(symbol); node != platform::lzhuf::kRoot;) {
    uint16_t parent = tree.ParentOf(node);
    path.push_back(node - tree.ChildOf(parent));
    node = parent;
  }
  for (auto bit = path.rbegin(); bit != path.rend(); ++bit) out.Put(*bit);
  tree.Count(symbol);
}

inline std::vector<uint8_t> LzhufPack(std::span<const uint8_t> text) {
  using namespace platform::lzhuf;
  constexpr size_t kMaxDistance = kWindowBytes - kMaxCopy;
  constexpr size_t kChainSteps = 128;
  constexpr size_t kNone = SIZE_MAX;
  platform::LzhufTree tree;
  LzhufBitWriter out;
  std::vector<size_t> head(1 << 14, kNone);
  std::vector<size_t> previous(text.size(), kNone);
  auto hashAt = [&](size_t at) {
    return (text[at] * 2654435761u ^ text[at + 1] * 40503u ^ text[at + 2]) & ((1u << 14) - 1);
  };
  auto remember = [&](size_t at) {
    if (at + kMinCopy > text.size()) return;
    size_t& first = head[hashAt(at)];
    previous[at] = first;
    first = at;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t bestLength = 0;
    size_t bestFrom = 0;
    if (at + kMinCopy <= text.size()) {
      size_t limit = std::min(kMaxCopy, text.size() - at);
      size_t candidate = head[hashAt(at)];
      for (size_t step = 0; candidate != kNone && step < kChainSteps; ++step) {
        if (at - candidate > kMaxDistance) break;
        size_t length = 0;
        while (length < limit && text[candidate + length] == text[at + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestFrom = candidate;
        }
        candidate = previous[candidate];
      }
    }
    if (bestLength < kMinCopy) {
      LzhufPutSymbol(tree, out, text[at]);
      remember(at);
      ++at;
      continue;
    }
    LzhufPutSymbol(tree, out, static_cast<uint16_t>(256 + bestLength - kMinCopy));
    const unsigned distance = static_cast<unsigned>(at - bestFrom - 1);
    const platform::LzhufPrefix prefix = platform::LzhufUpperCode(distance >> kDistanceLowBits);
    out.PutBits(prefix.code, prefix.bits);
    out.PutBits(distance, kDistanceLowBits);
    for (size_t i = 0; i < bestLength; ++i) remember(at + i);
    at += bestLength;
  }
  return out.Finish();
}

}  // namespace dvx::testing
