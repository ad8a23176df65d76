#include "platform/media/lzhuf.h"

#include <algorithm>

namespace dvx::platform {

using lzhuf::kNodes;
using lzhuf::kRoot;
using lzhuf::kSymbols;

LzhufTree::LzhufTree() {
  for (uint16_t symbol = 0; symbol < kSymbols; ++symbol) {
    weight_[symbol] = 1;
    Place(symbol, kNodes + symbol);
  }
  for (uint16_t node = kSymbols, pair = 0; node < kNodes; ++node, pair += 2) {
    weight_[node] = weight_[pair] + weight_[pair + 1];
    Place(node, pair);
  }
  weight_[kNodes] = 0xFFFF;
}

void LzhufTree::Place(uint16_t node, uint16_t child) {
  child_[node] = child;
  parent_[child] = node;
  if (child < kNodes) parent_[child + 1] = node;
}

void LzhufTree::Count(uint16_t symbol) {
  if (weight_[kRoot] == lzhuf::kMaxRootCount) Rebuild();
  uint16_t node = NodeOf(symbol);
  while (true) {
    uint16_t weight = ++weight_[node];
    // Heavier now than the node after it: it trades places (with its subtree)
    // with the last node of its old weight, so the weights stay in order.
    // The sentinel ends the search; the root never moves.
    if (weight > weight_[node + 1]) {
      uint16_t last = node + 1;
      while (weight > weight_[last + 1]) ++last;
      weight_[node] = weight_[last];
      weight_[last] = weight;
      uint16_t moving = child_[node];
      uint16_t staying = child_[last];
      Place(last, moving);
      Place(node, staying);
      node = last;
    }
    if (node == kRoot) return;
    node = parent_[node];
  }
}

// Halves every leaf's count and builds the tree again: the leaves go to the
// bottom in their order, and each new node (the next two lightest nodes
// joined) goes in after every node that is not heavier than it.
void LzhufTree::Rebuild() {
  uint16_t leaves = 0;
  for (uint16_t node = 0; node < kNodes; ++node) {
    if (child_[node] < kNodes) continue;
    weight_[leaves] = static_cast<uint16_t>((weight_[node] + 1) / 2);
    child_[leaves] = child_[node];
    ++leaves;
  }
  for (uint16_t node = kSymbols, pair = 0; node < kNodes; ++node, pair += 2) {
    uint16_t weight = weight_[pair] + weight_[pair + 1];
    uint16_t at = node;
    while (weight < weight_[at - 1]) --at;
    std::copy_backward(weight_.begin() + at, weight_.begin() + node, weight_.begin() + node + 1);
    std::copy_backward(child_.begin() + at, child_.begin() + node, child_.begin() + node + 1);
    weight_[at] = weight;
    child_[at] = pair;
  }
  for (uint16_t node = 0; node < kNodes; ++node) Place(node, child_[node]);
}

namespace {

// The prefix code of a distance's upper 6 bits is canonical: codes of each
// length follow the last code of the length before, numbered upwards.
struct UpperGroup {
  uint8_t bits;
  uint8_t count;
};
constexpr UpperGroup kUpperGroups[] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes), bits_(bytes.size() * 8) {}

  bool Bit(unsigned& bit) {
    if (at_ >= bits_) return false;
    bit = (bytes_[at_ >> 3] >> (7 - (at_ & 7))) & 1u;
    ++at_;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t bits_ = 0;
  uint64_t at_ = 0;
};

bool ReadSymbol(BitReader& in, LzhufTree& tree, uint16_t& symbol) {
  uint16_t node = tree.ChildOf(kRoot);
  while (node < kNodes) {
    unsigned bit = 0;
    if (!in.Bit(bit)) return false;
    node = tree.ChildOf(static_cast<uint16_t>(node + bit));
  }
  symbol = static_cast<uint16_t>(node - kNodes);
  tree.Count(symbol);
  return true;
}

// distance - 1, from 0 to 4095.
bool ReadDistance(BitReader& in, unsigned& distance) {
  unsigned code = 0;
  unsigned bits = 0;
  unsigned start = 0;  // the first code of the current length
  unsigned upper = 0;  // the first value of the current length
  for (const UpperGroup& group : kUpperGroups) {
    for (; bits < group.bits; ++bits) {
      unsigned bit = 0;
      if (!in.Bit(bit)) return false;
      code = code << 1 | bit;
      start <<= 1;
    }
    if (code - start < group.count) {
      upper += code - start;
      break;
    }
    start += group.count;
    upper += group.count;
  }
  unsigned low = 0;
  for (unsigned i = 0; i < lzhuf::kDistanceLowBits; ++i) {
    unsigned bit = 0;
    if (!in.Bit(bit)) return false;
    low = low << 1 | bit;
  }
  distance = upper << lzhuf::kDistanceLowBits | low;
  return true;
}

}  // namespace

LzhufPrefix LzhufUpperCode(unsigned upper) {
  unsigned code = 0;
  unsigned first = 0;
  unsigned bits = kUpperGroups[0].bits;
  for (const UpperGroup& group : kUpperGroups) {
    code <<= group.bits - bits;
    bits = group.bits;
    if (upper < first + group.count) {
      return {group.bits, static_cast<uint8_t>(code + (upper - first))};
    }
    code += group.count;
    first += group.count;
  }
  return {};
}

// The output itself is the window: it starts with the window's first
// contents (dropped at the end), so that every copy reaches back into it.
// A copy that overlaps what it writes repeats its first bytes; it is made
// by doubling, so a long run costs a few block copies, not a loop per byte.
bool LzhufUnpack(std::span<const uint8_t> packed, size_t maxBytes, std::vector<uint8_t>& out) {
  constexpr size_t kBefore = lzhuf::kWindowBytes;
  out.assign(kBefore, lzhuf::kWindowFill);
  LzhufTree tree;
  BitReader in(packed);
  bool withinLimit = true;
  while (true) {
    uint16_t symbol = 0;
    if (!ReadSymbol(in, tree, symbol)) break;
    if (symbol < 256) {
      if (out.size() - kBefore >= maxBytes) {
        withinLimit = false;
        break;
      }
      out.push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    unsigned distance = 0;
    if (!ReadDistance(in, distance)) break;
    const size_t length = symbol - 256 + lzhuf::kMinCopy;
    if (length > maxBytes - (out.size() - kBefore)) {
      withinLimit = false;
      break;
    }
    const size_t gap = distance + 1;  // at most the window: never before the start
    const size_t at = out.size();
    out.resize(at + length);
    uint8_t* to = out.data() + at;
    const uint8_t* from = to - gap;
    size_t done = std::min(gap, length);
    std::copy(from, from + done, to);
    for (; done < length; done += std::min(done, length - done)) {
      std::copy(to, to + std::min(done, length - done), to + done);
    }
  }
  out.erase(out.begin(), out.begin() + kBefore);
  return withinLimit;
}

}  // namespace dvx::platform
