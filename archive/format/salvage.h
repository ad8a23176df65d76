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
// scanning window and the chains the search keeps (at most
// salvage::ChainSet::kMaxBlocks blocks of them, 24 bytes each).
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

// Volume file `file` (its number as the set names it) holds the data of
// volume `holds`: disks mixed up. The report is then made as if each were
// named right.
struct MovedVolume {
  unsigned file = 0;
  unsigned holds = 0;
};

struct SalvageReport {
  SetError openError;  // the header or directory could not be read: nothing else is filled
  ArchiveHeader header;
  std::vector<DirEntry> directory;
  std::vector<SalvagedFile> files;  // one per directory entry
  // volumes[0] is volume 1; up to the highest volume present or needed.
  std::vector<VolumeState> volumes;
  std::vector<SetError> faults;    // every fault found, in stream order
  std::vector<MovedVolume> moved;  // in order of `file`; the set is then never all ok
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

// The work of one search for the stream (after a lost volume or a broken
// record) is counted in units of bounded cost: a start offset looked at; a
// record read onto a chain; an anchor tried, or a file end or a block of no
// bytes checked against one (each one binary search over one chain); a
// packed first block unpacked (at most kMaxPackedBytes bytes).
//
// Bound: a search with B bytes of volumes before it (from where it starts to
// the end of the last volume) does at most
//   kSalvageWorkPerByte * B + kSalvageWorkBase + kSalvageWorkStep
// units. Past the first two terms it gives up, and the rest of the set is
// reported lost, as when nothing is found; the last is the most one step
// adds (an anchor checked against every file end and block of no bytes).
//
// How far inside that a search stays: each start offset is looked at once,
// and a chain is read once for all the starts on it (kept while other
// chains interleave with it), only as far as the bytes left in the files
// allow. Where the starts of a chain can be placed is worked out once for
// each end the chain has, for all of them at once, with at most one anchor
// for each block and file, and the check of an anchor stops at the first
// file end it breaks. So on records of one byte, records all alike and
// chains that never fit, a search stays under kSalvageWorkSeen units a
// byte (salvage_search_test holds it to that). A chain's end moves when a
// record of no bytes drops off its front, so a chain cut at the set's count
// of empty files is worked out again each time: a set with many empty files
// and a stream dense with records of no bytes can take a search up to the
// bound.
constexpr uint64_t kSalvageWorkPerByte = 16;
constexpr uint64_t kSalvageWorkBase = uint64_t{1} << 22;
constexpr uint64_t kSalvageWorkStep = 2 * kMaxFiles + 2;
constexpr uint64_t kSalvageWorkSeen = 12;

// What the searches for the stream cost, in those units.
struct SalvageSearchStats {
  unsigned searches = 0;
  unsigned exhausted = 0;  // searches that gave up at their bound of work
  uint64_t work = 0;       // over all searches
  uint64_t mostWork = 0;   // of one search
  uint64_t bytes = 0;      // the bytes of volumes each search had before it, summed
  uint64_t fillWork = 0;   // of the look over the whole set after the walk
  bool fillExhausted = false;
};

// Salvages the set the volumes hold. `sink` may be null (only the report);
// so may `stats`.
SalvageReport Salvage(VolumeProvider& volumes, SalvageSink* sink,
                      SalvageSearchStats* stats = nullptr);

// "ok", "damaged", "partial", "lost", "suspect"
const char* StatusName(SalvageStatus status);
const char* VolumeStateName(VolumeState state);  // "present", "missing", "short", "unreadable"

}  // namespace dvx
