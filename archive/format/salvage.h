// Salvage: everything of a damaged set that can be restored byte for byte,
// and exactly which bytes are lost, and which rest on bytes the medium read
// only with a data error (suspect: handed on as read, never called ok).
//
// The walk reads the block stream like SetReader, but goes on past faults.
// A corrupt packed block loses only its own range. A block with bytes the
// medium could not read loses what SetReader says (block_damage.h); one
// whose record could not be read is a broken record. A missing, unreadable or
// short volume, or a block record that breaks the format's limits or its
// file's size, loses the stream's thread: the walk then looks for the
// earliest offset (just after the bad record, or in the next volume present)
// from which a chain of records runs consistently, works out from the file
// sizes which file and offset that chain starts at, and places the blocks it
// finds exactly. The format has no sync marks; what makes a chain believable
// is that every record keeps the limits, every packed block decodes to
// exactly its length, the lengths fill the directory's file sizes in order,
// and (where it gets that far) the chain ends exactly where the set ends.
//
// Nothing is reported restored that was not read and checked: a block is
// handed on only when the chain it belongs to has been checked past it.
// No process-wide state; memory stays bounded by a few block buffers, one
// scanning window and the lengths of one chain.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/set_reader.h"

namespace dvx {

enum class SalvageStatus {
  kOk,       // every byte restored
  kDamaged,  // restored at full length with lost ranges
  kPartial,  // only a leading part could be placed
  kLost,     // nothing of it could be placed
  kSuspect,  // nothing lost, but some bytes rest on bytes read with a data error
};

enum class VolumeState {
  kPresent,
  kMissing,     // not there
  kShort,       // there, but it ends early (or is empty)
  kUnreadable,  // reading it failed
};

// Ranges are half-open byte offsets in the file (ByteRange, block_damage.h).
// Lost bytes are never handed to the sink; suspect ones are, as read: a
// file with suspect bytes is never kOk (kSuspect when nothing is lost).
struct SalvagedFile {
  SalvageStatus status = SalvageStatus::kOk;
  std::vector<ByteRange> lost;     // in order, merged
  std::vector<ByteRange> suspect;  // in order, merged, none lost
  uint32_t placed = 0;             // bytes handed on: all but the lost ones
  std::vector<SetError> faults;    // faults found in this file's blocks
};

struct SalvageReport {
  SetError openError;  // the header or directory could not be read: nothing else is filled
  ArchiveHeader header;
  std::vector<DirEntry> directory;
  std::vector<SalvagedFile> files;  // one per directory entry
  // volumes[0] is volume 1; up to the highest volume present or needed.
  std::vector<VolumeState> volumes;
  std::vector<SetError> faults;  // every fault found, in stream order
  // The header or the directory was read with a data error: names, sizes
  // and stamps are as read. The set is then never all ok.
  bool directorySuspect = false;
  bool AllOk() const;
};

// Where salvaged bytes go. Data comes for each file in increasing offsets,
// never for a lost byte (a block with lost bytes comes in pieces), files in
// directory order; Settled comes once per file, in directory order,
// after the last Data of that file.
class SalvageSink {
 public:
  virtual ~SalvageSink() = default;
  virtual void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) = 0;
  virtual void Settled(size_t file, const SalvagedFile& result) = 0;
};

// Salvages the set the volumes hold. `sink` may be null (only the report).
SalvageReport Salvage(VolumeProvider& volumes, SalvageSink* sink);

// "ok", "damaged", "partial", "lost", "suspect"
const char* StatusName(SalvageStatus status);
const char* VolumeStateName(VolumeState state);  // "present", "missing", "short", "unreadable"

}  // namespace dvx
