// Salvage's second look: block records found anywhere in the volumes, placed
// where the walk lost the stream.
//
// The walk reads the stream in order and, where it loses the thread, searches
// forward for a place to take it up again; what lies between is lost. The
// fill looks at the whole set at once. The directory's file sizes and the
// set's block length say the length of every block the packer wrote, in
// order (each file in blocks of that length but its last, an empty file one
// block of no bytes). Every record in the volumes whose unpacked length is
// one of those lengths is followed to the records after it, through volume
// ends in the order the volumes are numbered, and the run of lengths from it
// is matched against the lengths the files need. A block is placed only where
// its run fits exactly one place in the whole set, that place lies wholly in
// what the walk lost, its bytes were all read soundly and, packed, decode to
// exactly its length. Bytes that run on into another volume are taken only
// when a record found where they end confirms that volume. Two records that
// claim one place are both left out unless their bytes agree; where the walk
// took that place, its block is not trusted either.
//
// Work and memory are bounded: the records kept, the places worked out for
// each and the bytes scanned are counted, and past the limit the fill stops
// and places nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/format/block_damage.h"
#include "archive/format/lzw.h"
#include "archive/format/records.h"
#include "archive/format/set_reader.h"

namespace dvx::salvage {

struct FoundBlock {
  size_t file = 0;
  uint32_t offset = 0;  // in the file
  BlockRecord record;
  StreamPosition at;    // where its record starts
  StreamPosition data;  // where its stored bytes start; they run on through
                        // the volumes in their numbered order
};

struct FillInput {
  std::vector<uint32_t> sizes;               // the directory's file sizes
  uint32_t blockBytes = 0;                   // the set's block length; 0 when not known
  std::vector<std::vector<ByteRange>> lost;  // what the walk lost, per file, in order
};

// A block the walk took whose place two records in the volumes claim with
// other bytes, each placed there by the run of records after it: which of
// them is the set's the records do not show, so the walk's is not trusted.
struct ContestedBlock {
  size_t file = 0;
  uint32_t offset = 0;  // in the file
};

struct FillResult {
  std::vector<FoundBlock> blocks;         // by file, then offset; none overlap
  std::vector<ContestedBlock> contested;  // by file, then offset
  uint64_t work = 0;
  bool exhausted = false;  // stopped at the limit of work or memory
  // Where the volumes are out of order: volume file n (index n) holds the
  // data of volume order[n]. Empty when every volume file holds its own.
  // A volume file is moved only when the block that runs out of the volume
  // before its new place runs on into it: the record found where its bytes
  // end there fits the place after it, and the record after that one too
  // (a packed block's bytes across decode to exactly its length).
  std::vector<unsigned> order;
};

FillResult FillGaps(VolumeProvider& volumes, const FillInput& input, uint64_t workLimit);

// A found block's unpacked bytes into `out` (room for kMaxBlockBytes), through
// `stored` (room for kMaxBlockBytes). False when they no longer read or decode.
bool ReadFound(VolumeProvider& volumes, const FoundBlock& block, LzwUnpacker& unpacker,
               uint8_t* stored, uint8_t* out);

}  // namespace dvx::salvage
