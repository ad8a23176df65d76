// LZSS with an adaptive Huffman coder: the scheme Haruhiko Okumura published
// as LZHUF (1988), which TeleDisk's "advanced compression" applies to a
// whole image after its header.
//
// The text goes through a 4096-byte window, first filled with spaces. Each
// step codes one symbol
// of an adaptive Huffman code: 0 to 255 is a literal byte, 256 to 313 a copy
// of 3 to 60 bytes from the window. A copy then gives its distance back
// (distance - 1, 12 bits): the upper 6 bits in a fixed prefix code of 3 to 8
// bits, the lower 6 bits as they are. Bits are taken from the top of each
// byte down. After each symbol the code's tree counts it and moves it up
// past lighter nodes; when the root's count reaches 0x8000 every count is
// halved and the tree built again.
//
// The stream holds no length: it ends where its bytes end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dvx::platform {

namespace lzhuf {

constexpr size_t kWindowBytes = 4096;
constexpr size_t kMinCopy = 3;
constexpr size_t kMaxCopy = 60;
// What the window holds before the first byte.
constexpr uint8_t kWindowFill = ' ';
constexpr uint16_t kSymbols = 256 + kMaxCopy - kMinCopy + 1;  // 314
constexpr uint16_t kNodes = 2 * kSymbols - 1;                 // 627
constexpr uint16_t kRoot = kNodes - 1;
constexpr uint16_t kMaxRootCount = 0x8000;
// The distance code: the upper 6 bits of (distance - 1), then the lower 6.
constexpr unsigned kDistanceLowBits = 6;

}  // namespace lzhuf

// The adaptive Huffman tree. Nodes sit in an array in order of weight; the
// two children of an internal node are neighbours (an even index, the 0 bit,
// and the odd index after it, the 1 bit).
class LzhufTree {
 public:
  LzhufTree();

  // The first child of `node`; a value of kNodes or more is no node but the
  // leaf of symbol (value - kNodes).
  uint16_t ChildOf(uint16_t node) const { return child_[node]; }
  // The node above `node`, and the node that holds the leaf of `symbol`.
  uint16_t ParentOf(uint16_t node) const { return parent_[node]; }
  uint16_t NodeOf(uint16_t symbol) const { return parent_[lzhuf::kNodes + symbol]; }

  // Counts one more `symbol` (after it was coded) and keeps the weights in
  // order.
  void Count(uint16_t symbol);

 private:
  void Place(uint16_t node, uint16_t child);
  void Rebuild();

  // weight_[kNodes] is a sentinel heavier than any node.
  std::array<uint16_t, lzhuf::kNodes + 1> weight_{};
  std::array<uint16_t, lzhuf::kNodes> child_{};
  // Parents of nodes, then (from kNodes on) the node of each symbol's leaf.
  std::array<uint16_t, lzhuf::kNodes + lzhuf::kSymbols> parent_{};
};

// The prefix code of the upper 6 bits of a distance: `bits` long, the code
// in the low bits of `code`.
struct LzhufPrefix {
  uint8_t bits = 0;
  uint8_t code = 0;
};
LzhufPrefix LzhufUpperCode(unsigned upper);

// Unpacks the whole of `packed` into `out` (emptied first). The last bits
// of the stream may not make a whole symbol (the packer pads its last byte):
// they are dropped. Returns false when more than `maxBytes` bytes would come
// out (`out` then holds the first ones). Time is linear in the output.
bool LzhufUnpack(std::span<const uint8_t> packed, size_t maxBytes, std::vector<uint8_t>& out);

}  // namespace dvx::platform
