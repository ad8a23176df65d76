// What a reader of sets accepts: one rule for each kind of record, so that
// dvx's restore, the set reader and salvage's search judge every record
// alike. Each check gives a verdict; what a verdict other than kOk means is
// the reader's decision (dvx ends the run, the set reader reports a fault,
// salvage looks elsewhere for the stream).
#pragma once

#include <cstdint>

#include "archive/format/records.h"

namespace dvx {

enum class BlockVerdict : uint8_t {
  kOk,
  kTooLong,        // unpacks to more than kMaxBlockBytes
  kPackedTooLong,  // packed, and stored in more than kMaxPackedBytes
  kPackedEmpty,    // packed, and unpacks to no bytes
  kOverrun,        // unpacks to more than what is left of its file
};

// A block record taken on its own: the format's limits, the first broken
// one in the order of the verdicts. A packed record (stored length other
// than unpacked) of fewer than two stored bytes keeps them: it holds no
// whole code, so its block is corrupt, which only unpacking tells.
BlockVerdict CheckBlockRecord(const BlockRecord& record);

// The record as the next one of a file of which `remaining` bytes are still
// to come. A raw record of no bytes is accepted anywhere: it adds nothing
// (an empty file has exactly one, and a file that is not empty may hold
// any number).
BlockVerdict CheckBlockRecord(const BlockRecord& record, uint32_t remaining);

enum class FileCountVerdict : uint8_t {
  kOk,
  kNoFiles,  // 0
  kTooMany,  // above kMaxFiles
};

// The file count of the header: 1 to kMaxFiles.
FileCountVerdict CheckFileCount(uint16_t fileCount);

// Each verdict's name for machine output ("packed-too-long") and its words
// for a message about the record or count ("is packed in more than 21504
// bytes"), from one table per kind.
const char* VerdictName(BlockVerdict verdict);
const char* VerdictText(BlockVerdict verdict);
const char* VerdictName(FileCountVerdict verdict);
const char* VerdictText(FileCountVerdict verdict);

}  // namespace dvx
